// The headless device made current for the document layer, the program's own resources, the built
// common_res.dll, and small resource modules written by the tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "document/resource_module.h"
#include "platform/device/device_fixture.h"
#include "platform/image/image_fixtures.h"
#include "platform/module/pe_builder.h"
#include "render/device_values.h"
#include "resources/program_resources.h"

namespace resource_testing {

// A picture of one colour, as PNG (channels 3 or 4).
inline std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, D3DCOLOR color, int channels = 4) {
  return fixtures::Png(fixtures::Picture{width, height, std::vector<D3DCOLOR>(size_t{width} * height, color)},
                       channels);
}

inline testing_pe::Resource Dds(uint16_t id, std::vector<uint8_t> data) {
  return testing_pe::Resource{std::u16string(u"DDS"), id, 0x409, std::move(data)};
}
inline testing_pe::Resource RawData(uint16_t id, std::vector<uint8_t> data) {
  return testing_pe::Resource{uint16_t{10}, id, 0x409, std::move(data)};
}

class ResourceTest : public platform::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    SetCurrentDevice(&device());
    resources::InstallProgramResources();
    std::filesystem::create_directories(ModuleFolder());
    platform::SetModuleSearchPath({ModuleFolder(), std::filesystem::path(TESSAROLL_COMMON_RES_DLL).parent_path()});
    InstallResourceModuleLookup();
  }
  void TearDown() override {
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // Where the tests' modules are written; searched before the folder of common_res.dll. One folder per process,
  // removed when the process ends (the modules stay cached by name until then).
  static std::filesystem::path ModuleFolder() {
    struct Folder {
      std::filesystem::path path =
          std::filesystem::temp_directory_path() / ("tessaroll_document_test_" + std::to_string(::getpid()));
      ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    };
    static const Folder folder;
    return folder.path;
  }
  // Writes a resource module named `fileName` into the module folder. Modules stay cached by file name
  // for the whole process, so each test uses names of its own.
  static void WriteModule(const std::string& fileName, const std::vector<testing_pe::Resource>& resources) {
    const std::vector<uint8_t> image = testing_pe::BuildImage(resources, true);
    std::FILE* file = std::fopen((ModuleFolder() / fileName).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
  }
};

}  // namespace resource_testing
