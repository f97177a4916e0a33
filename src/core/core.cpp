// Anchor translation unit: keeps the core library non-empty whatever else is in the folder.
namespace core {
int LibraryAnchor() {
  return 0;
}
}  // namespace core
