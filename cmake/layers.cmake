# Which library may use which, from the bottom up (see tessaroll_layer in Layering.cmake). A library may
# use the libraries it names and, through them, everything below those; nothing else. A file belongs to
# the library whose folder holds it; it may include headers of its own library and of the libraries
# this table allows, provided its library also declares them in CMake (PUBLIC when a header includes
# them). Inside a library split into parts (see tessaroll_layer_part), a file may include headers of its
# own part and of the parts that part uses, likewise. The build holds the tree to this table: see
# tessaroll_layering_check in Layering.cmake.
# A new library is one more line, placed below every library it names; a new part, below the parts it uses.

# The platform stand-ins, one library per folder.
tessaroll_layer(platform_sys FOLDERS src/platform/sys)
tessaroll_layer(platform_math FOLDERS src/platform/math)
tessaroll_layer(platform_module FOLDERS src/platform/module USES platform_sys)
tessaroll_layer(platform_device FOLDERS src/platform/device USES platform_sys platform_math)
tessaroll_layer(platform_window FOLDERS src/platform/window USES platform_device)
tessaroll_layer(platform_framework FOLDERS src/platform/framework USES platform_window)
tessaroll_layer(platform_effect FOLDERS src/platform/effect USES platform_device)
tessaroll_layer(platform_image FOLDERS src/platform/image USES platform_device platform_module)
tessaroll_layer(platform_mesh FOLDERS src/platform/mesh USES platform_image)
tessaroll_layer(platform_sound FOLDERS src/platform/sound USES platform_sys platform_module)
tessaroll_layer(platform_media FOLDERS src/platform/media USES platform_sound)
# All of them at once, for the libraries above.
tessaroll_layer(platform
  USES platform_sys platform_math platform_module platform_device platform_window platform_framework
       platform_effect platform_image platform_mesh platform_sound platform_media)

# The subsystems.
tessaroll_layer(core FOLDERS src/core USES platform)
tessaroll_layer(geometry FOLDERS src/geometry USES core)
tessaroll_layer(render FOLDERS src/render USES geometry)
tessaroll_layer(document FOLDERS src/document USES render)
# The particle kernel, effects, sources, drawing nodes, classic systems and trees: one library, whose
# folders include each other in the order of its parts below.
tessaroll_layer(particles FOLDERS src/particles USES document)
# The kernel (particles, their steps and transforms) at the bottom; the effects and motion laws on it; the
# sources and physics, which carry effects; the drawing nodes and the node-tree system, which use both; the
# trees, which grow from sources. The classic particle systems use the kernel only. The registration beside
# the folders calls them all.
tessaroll_layer_part(particles kernel FOLDERS src/particles/kernel)
tessaroll_layer_part(particles effects FOLDERS src/particles/effects USES kernel)
tessaroll_layer_part(particles sources FOLDERS src/particles/sources USES effects)
tessaroll_layer_part(particles nodes FOLDERS src/particles/nodes USES sources)
tessaroll_layer_part(particles trees FOLDERS src/particles/trees USES sources)
tessaroll_layer_part(particles classic FOLDERS src/particles/classic USES kernel)
tessaroll_layer_part(particles registration FOLDERS src/particles USES nodes trees classic)
tessaroll_layer(fx FOLDERS src/fx USES document)
tessaroll_layer(audio FOLDERS src/audio USES document)
# Lights draw through the effects and the classic particle layer; the sprite render object and the mesh
# pieces they use are the document's.
tessaroll_layer(lights FOLDERS src/lights USES fx particles)
# Sprites draw through the classic particle layer.
tessaroll_layer(sprites FOLDERS src/sprites USES particles)
# The text, mesh and single objects build on the sprite constructors.
tessaroll_layer(objects FOLDERS src/objects USES sprites)

# The program's own resources, and the program on top of everything.
tessaroll_layer(program_resources FOLDERS resources USES platform_module)
tessaroll_layer(app FOLDERS src/app USES lights objects audio program_resources)

# Build-time tools: the archive writer and the demo-project builder write archives through core.
tessaroll_layer(archive_writer FOLDERS tools/archive_writer USES core)
tessaroll_layer(demo_project_builder FOLDERS tools/demo_project USES archive_writer)
