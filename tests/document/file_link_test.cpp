// File links: path parts, identity, the link and named-link records, and the undo of image links.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "archive_writer/records_resources.h"
#include "core/archive.h"
#include "core/param_test_util.h"
#include "document/file_link.h"
#include "read_back.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::LinkRecord;
using archive_writer::NamedFileLinkRecord;
using document_testing::ReadBack;

using Recorder = param_test::ChangeCounter;

// Each row builds a link from a path alone, with id 0, and checks the three answers derived from
// it. The extension keeps its dot and comes back in lower case, while the file name keeps its
// case.
TEST(FileLink, PathParts) {
  struct Case {
    std::u16string path;
    std::u16string extension;
    std::u16string fileName;
    bool module;
  };
  // The file name is what follows the last backslash, and it is empty when the path has none, so
  // "common_res.DLL" yields no name yet still counts as a module. The extension runs from the last
  // dot to the end even across a backslash: "dir.v2\file" gives ".v2\file".
  const Case cases[] = {
      {u"C:\\media\\Image.PNG", u".png", u"Image.PNG", false},
      {u"common_res.DLL", u".dll", u"", true},
      {u"C:\\Program Files\\x\\common_res.dll", u".dll", u"common_res.dll", true},
      {u"photo", u"", u"", false},
      {u"", u"", u"", false},
      {u"a/b/c.dds", u".dds", u"", false},    // a forward slash does not separate
      {u"old.dll.bak", u".bak", u"", false},  // only the last dot counts
      {u"dir.v2\\file", u".v2\\file", u"file", false},
      {u"x.dllx", u".dllx", u"", false},
  };
  for (const Case& c : cases) {
    const DS_FileLink3 link(c.path, 0);
    EXPECT_EQ(link.GetExtension(), c.extension) << platform::Utf8FromUtf16(c.path);
    EXPECT_EQ(link.GetFileName(), c.fileName) << platform::Utf8FromUtf16(c.path);
    EXPECT_EQ(link.IsModuleResource(), c.module) << platform::Utf8FromUtf16(c.path);
  }
}

TEST(FileLink, EqualityComparesPathUnitsAndTheWholeId) {
  const DS_FileLink3 a(u"Pic.png", 7);
  EXPECT_TRUE(a == DS_FileLink3(u"Pic.png", 7));
  EXPECT_FALSE(a == DS_FileLink3(u"pic.png", 7));  // case-sensitive
  DS_FileLink3 highHalf(u"Pic.png", 7);
  // Adding 1 << 32 leaves the low 32 bits at 7, so a comparison that narrowed the id would wrongly
  // find the two links equal.
  highHalf.id += int64_t{1} << 32;
  EXPECT_FALSE(a == highHalf);
  // The module form sign-extends its 32-bit id.
  EXPECT_EQ(DS_FileLink3(u"common_res.dll", -1).id, -1);
  EXPECT_EQ(DS_FileLink3(u"common_res.dll", 5).ResourceId(), 5);
  // 0x10005 is 65541; only its low sixteen bits, 5, come back as the resource id.
  EXPECT_EQ(DS_FileLink3(u"common_res.dll", 0x10005).ResourceId(), 5);
}

TEST(FileLink, LinksMadeFromFileRecords) {
  FileBlob moduleBlob;
  // The same 32 bits that the constructor taking a path and an id turns into -1 stay 4294967295
  // here, because the record's id is unsigned. With a module name set, the record's own name is
  // not used for the path.
  moduleBlob.resourceId = 0xFFFFFFFFu;
  moduleBlob.moduleName = u"common_res.dll";
  moduleBlob.name = u"ignored.png";
  const DS_FileLink3 moduleLink(moduleBlob);
  EXPECT_EQ(moduleLink.path, u"common_res.dll");
  EXPECT_EQ(moduleLink.id, int64_t{0xFFFFFFFF});  // zero-extended

  FileBlob fileBlob;
  fileBlob.name = u"photo.jpg";
  // Without a module name each link takes a fresh id, so two links made from one record have the
  // same path but are unequal. The check for consecutive ids relies on no other link being made
  // between these two lines.
  const DS_FileLink3 first(fileBlob);
  const DS_FileLink3 second(fileBlob);
  EXPECT_EQ(first.path, u"photo.jpg");
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_FALSE(first == second);
}

TEST(FileLink, LinkToAFileCarriesItsModificationTime) {
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("link_" + std::to_string(::getpid()));
  { std::ofstream(file) << "x"; }
  // The first entry is the access time and the second the modification time. They differ so that
  // the expected id shows which of them was taken.
  const struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
  EXPECT_EQ(DS_FileLink3(platform::WideFromPath(file)).id, 1234567890);
  // Once the file is gone there is no time to read, and the same path gives id 0.
  std::filesystem::remove(file);
  EXPECT_EQ(DS_FileLink3(platform::WideFromPath(file)).id, 0);
}

TEST(FileLink, ValueRecordIsAssignedSilently) {
  ArchiveWriter w;
  archive_writer::WriteFileLink(w, {u"common_res.dll", 202});
  archive_writer::WriteFileLink(w, {u"", 9});  // a stored empty path leaves the path as it is
  DS_ImageFileLink link;
  Recorder recorder;
  // Listening starts before the first read, so a notification from either record would be counted.
  link.AddListener(&recorder);
  ReadBack(w.Data(), [&](DS_IOF_Archive& archive) {
    ReadImageFileLink(archive, link);
    EXPECT_EQ(link.path, u"common_res.dll");
    EXPECT_EQ(link.id, 202);
    // The second record's id still lands although its path does not, so the link ends up pairing
    // the first record's path with id 9.
    ReadImageFileLink(archive, link);
    EXPECT_EQ(link.path, u"common_res.dll");
    EXPECT_EQ(link.id, 9);
  });
  EXPECT_EQ(recorder.changes, 0);
  // The recorder is declared after the link and is destroyed before it, so it is taken off the
  // list while both still exist.
  link.RemoveListener(&recorder);
}

// The fields each version carries land; the others keep the values the target had.
TEST(NamedFileLink, RecordVersions) {
  NamedFileLinkRecord stored;
  stored.name = u"Stars";
  stored.links = {{u"a.png", 1}, {u"b.png", 2}};
  stored.columns = 4;
  stored.rows = 2;
  stored.second = {u"second.png", 3};
  stored.premultiplied = true;
  stored.origin[0] = 1.5f;
  stored.origin[1] = -2.0f;
  stored.origin[2] = 0.25f;
  stored.atlasMode = 0;

  for (uint32_t version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    ArchiveWriter w;
    archive_writer::WriteNamedFileLink(w, stored, version);
    DS_NamedFileLinkData data;
    // Three old links against two stored ones tell replacement apart from appending, which would
    // give five, and from overwriting in place, which would leave three.
    data.links.assign(3, DS_ImageFileLink(u"old.png", 9));
    data.columns = 7;
    data.rows = 7;
    data.secondPath = u"keep.png";
    data.secondId = 77;
    data.origin.value = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
    data.atlasMode.value = 1;
    ReadBack(w.Data(), [&](DS_IOF_Archive& archive) {
      ReadNamedFileLinkData(archive, data);
      EXPECT_FALSE(archive.stream->Failed());
    });
    EXPECT_EQ(data.name.value, u"Stars");
    ASSERT_EQ(data.links.size(), 2u);  // the list is replaced in every version
    EXPECT_EQ(data.links[1].path, u"b.png");
    EXPECT_EQ(data.links[1].id, 2);
    EXPECT_EQ(data.columns, version >= 1 ? 4u : 7u);
    EXPECT_EQ(data.rows, version >= 1 ? 2u : 7u);
    // Before version 2 the second link follows the first image.
    EXPECT_EQ(data.secondPath, version >= 2 ? u"second.png" : u"a.png");
    EXPECT_EQ(data.secondId, version >= 2 ? 3 : 1);
    // This field gets no preset above, so versions below 3 expect the false of a newly made value.
    EXPECT_EQ(data.premultiplied, version >= 3);
    EXPECT_EQ(data.origin.value, version >= 4 ? D3DXVECTOR3(1.5f, -2.0f, 0.25f) : D3DXVECTOR3(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(data.atlasMode.value, version >= 5 ? 0 : 1);
  }
}

// The bytes are spelled out so that the reader is checked without the archive writer, whose
// mistakes could otherwise cancel out. Strings begin FF FE FF and a count of UTF-16 units; numbers
// are little-endian, so 08 07 06 05 04 03 02 01 is 0x0102030405060708.
TEST(NamedFileLink, HandWrittenRecord) {
  // name "N", one link ("p", 0x0102030405060708), version 5, columns 3, rows 1, second ("", -1),
  // premultiplied, origin (1, 0, 0), atlas mode 1.
  const std::vector<uint8_t> bytes = {
      0xFF, 0xFE, 0xFF, 1,    'N',  0,                                               // name
      1,    0,    0,    0,                                                           // one link
      0xFF, 0xFE, 0xFF, 1,    'p',  0,    8,    7,    6,    5,    4,    3,    2, 1,  // link
      5,    0,    0,    0,                                                           // version
      3,    0,    0,    0,    1,    0,    0,    0,                                   // columns, rows
      0xFF, 0xFE, 0xFF, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,        // second link
      1,                                                                             // premultiplied
      0,    0,    0x80, 0x3F, 0,    0,    0,    0,    0,    0,    0,    0,           // origin
      1,    0,    0,    0};                                                          // atlas mode
  DS_NamedFileLinkData data;
  ReadBack(bytes, [&](DS_IOF_Archive& archive) {
    ReadNamedFileLinkData(archive, data);
    EXPECT_FALSE(archive.stream->Failed());
  });
  EXPECT_EQ(data.name.value, u"N");
  ASSERT_EQ(data.links.size(), 1u);
  EXPECT_EQ(data.links[0].id, 0x0102030405060708);
  EXPECT_EQ(data.columns, 3u);
  EXPECT_EQ(data.secondPath, u"");
  EXPECT_EQ(data.secondId, -1);
  EXPECT_TRUE(data.premultiplied);
  EXPECT_EQ(data.origin.value, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(data.atlasMode.value, 1);
}

TEST(NamedFileLink, OldRecordWithoutImagesKeepsTheSecondLink) {
  NamedFileLinkRecord stored;
  ArchiveWriter w;
  // Version 1 stores no second link and would take it from the first image; with an empty list
  // there is nothing to take, so the target's own second link stays.
  archive_writer::WriteNamedFileLink(w, stored, 1);
  DS_NamedFileLinkData data;
  data.secondPath = u"kept.png";
  data.secondId = 4;
  ReadBack(w.Data(), [&](DS_IOF_Archive& archive) { ReadNamedFileLinkData(archive, data); });
  EXPECT_TRUE(data.links.empty());
  EXPECT_EQ(data.secondPath, u"kept.png");
  EXPECT_EQ(data.secondId, 4);
}

TEST(NamedFileLink, ImpossibleLinkCountFailsTheStreamWithoutReadingOn) {
  ArchiveWriter w;
  // The name, the link count and then the version. The reader has to stop at the count, so the 5
  // is never used and the columns keep their 6.
  w.WString(u"N").ULong(0xFFFFFFFFu).ULong(5);
  DS_NamedFileLinkData data;
  data.columns = 6;
  ReadBack(w.Data(), [&](DS_IOF_Archive& archive) {
    ReadNamedFileLinkData(archive, data);
    EXPECT_TRUE(archive.stream->Failed());
  });
  EXPECT_TRUE(data.links.empty());
  EXPECT_EQ(data.columns, 6u);
}

TEST(NamedFileLink, ConstructedFromLinksIsNamedAfterTheFirstFile) {
  const DS_NamedFileLinkData data({DS_ImageFileLink(u"C:\\art\\Sun.png", 1), DS_ImageFileLink(u"b.png", 2)});
  EXPECT_EQ(data.name.value, u"Sun.png");
  EXPECT_EQ(data.columns, 1u);
  EXPECT_EQ(data.atlasMode.value, -1);
  EXPECT_EQ(DS_NamedFileLinkData().name.value, u"");
}

TEST(NamedFileLink, ParameterComparesImageLinksOnly) {
  DS_NamedFileLink param(DS_NamedFileLinkData({DS_ImageFileLink(u"art\\a.png", 1)}));
  Recorder recorder;
  param.AddListener(&recorder);

  // The copy differs from the parameter in name and origin only. Since the links match, SetValue
  // returns false and drops those two changes as well, without notifying.
  DS_NamedFileLinkData sameLinks(param.value);
  sameLinks.name.value = u"renamed";
  sameLinks.origin.value = D3DXVECTOR3(5.0f, 5.0f, 5.0f);
  EXPECT_FALSE(param.SetValue(sameLinks));
  EXPECT_EQ(param.value.name.value, u"a.png");
  EXPECT_EQ(param.value.origin.value, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(recorder.changes, 0);

  DS_NamedFileLinkData otherId(param.value);
  // A different id with the same path is enough to make the links differ, so the new value is
  // taken and notified once.
  otherId.links[0].id = 2;
  EXPECT_TRUE(param.SetValue(otherId));
  EXPECT_EQ(param.value.links[0].id, 2);
  EXPECT_EQ(recorder.changes, 1);
  param.RemoveListener(&recorder);
}

// Turns each change reported to the journal into an undo step of its own, with no merging, so the
// tests can count steps exactly.
class PushEveryChange : public UndoJournal {
 public:
  void RecordChange(UndoCtrl& control, MediaControl* sender) override { control.PushUndoStep(); }
};

TEST(ImageFileLinkUndo, KeepsTwentyStepsAndWritesBackWithItselfAsSender) {
  PushEveryChange journal;
  // The journal is declared first so that it outlives this scope object, which refers to it.
  ScopedUndoJournal installed(&journal);
  DS_ImageFileLink link(u"start.png", 0);
  Recorder editor;
  link.AddListener(&editor);
  for (int i = 1; i <= 25; ++i) {
    link.path = u"p" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    link.id = i;
    // Path and id are plain fields, so the undo control learns of a change only through this call.
    // The sender is not null, which is what makes the change an undo step.
    link.NotifyListeners(&editor);  // a change made by an editor
  }
  // Each step holds the value before its change, so 25 changes push ids 0 to 24. The limit of
  // twenty drops 0 to 4, while the snapshot holds the current 25.
  EXPECT_EQ(link.undo.History().Size(), 20u);
  EXPECT_EQ(link.undo.Snapshot().second, 25);

  link.undo.Undo();
  EXPECT_EQ(link.id, 24);
  EXPECT_EQ(editor.lastSender, &link.undo);
  // The first undo went from 25 to 24; nineteen more end at 5, the oldest step kept.
  for (int i = 0; i < 19; ++i) link.undo.Undo();
  EXPECT_EQ(link.id, 5);  // the oldest five steps were dropped
  const int notified = editor.changes;
  link.undo.Undo();  // nothing older: the value stays
  EXPECT_EQ(link.id, 5);
  // An undo with nothing left to restore still notifies the listeners once.
  EXPECT_EQ(editor.changes, notified + 1);
  link.undo.Redo();
  EXPECT_EQ(link.id, 6);

  // A change without a sender only moves the snapshot.
  link.id = 100;
  link.NotifyListeners(nullptr);
  EXPECT_EQ(link.undo.Snapshot().second, 100);
  // Undone steps still count towards the size, and the change without a sender neither added a
  // step nor cleared any.
  EXPECT_EQ(link.undo.History().Size(), 20u);
  link.RemoveListener(&editor);
}

TEST(ImageFileLinkUndo, CopiesGetTheirOwnControl) {
  std::vector<DS_ImageFileLink> links;
  for (int i = 0; i < 40; ++i) links.emplace_back(u"p.png", i);  // reallocations copy the links
  for (int i = 0; i < 40; ++i) {
    // The only listener must be the control inside this very element. A listener list copied along
    // with the link would still point at the control of the element it was copied from.
    ASSERT_EQ(links[i].Listeners().size(), 1u);
    EXPECT_EQ(links[i].Listeners()[0], &links[i].undo);
    EXPECT_EQ(links[i].undo.Snapshot().second, i);
  }
  DS_ImageFileLink assigned;
  assigned = links[7];
  EXPECT_EQ(assigned.undo.Snapshot(), FileLinkKey(u"p.png", 7));
}

TEST(ImageFileLinkVector, AssignsARangeOverwritingDroppingOrAppending) {
  const std::vector<DS_ImageFileLink> source = {{u"a.png", 1}, {u"b.png", 2}, {u"c.png", 3}};
  // The range assigned below holds two links, so these sizes cover appending to an empty list,
  // overwriting an equal one, and dropping one or three surplus links.
  for (size_t before : {0u, 2u, 3u, 5u}) {
    SCOPED_TRACE(before);
    std::vector<DS_ImageFileLink> links;
    for (size_t i = 0; i < before; ++i) links.emplace_back(u"old.png", static_cast<int32_t>(100 + i));
    AssignImageFileLinkVector(links, source.begin() + 1, source.end());
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].Key(), FileLinkKey(u"b.png", 2));
    EXPECT_EQ(links[1].Key(), FileLinkKey(u"c.png", 3));
    // The snapshots have to follow the assigned values; one left at "old.png" would make a later
    // undo step restore a value the link no longer had.
    for (const DS_ImageFileLink& link : links) EXPECT_EQ(link.undo.Snapshot(), link.Key());
  }
}

}  // namespace
