/*
 * Pins the text and defaults of the save module's small building blocks without opening a
 * document: the summary line of SaveStats, the failure result, the framing of an appended object
 * and the names of the stream modes. The summary is compared as exact text because its parts come
 * and go with the tier, the flags and the counters.
 */
#include <gtest/gtest.h>

#include "edit/save/save_types.h"

namespace {

// xref_stream is set on purpose: at tier 3 the summary must leave out the xref part whatever the
// flag says.
TEST(SaveStats, FullRebuildHasNoCrossReferencePart) {
  pdfm::SaveStats s;
  s.tier = 3;
  s.xref_stream = true;
  EXPECT_EQ(s.summary(),
            "tier=3 objects_appended=0 pages_reparented=0 pages_content=0 pages_resources=0 pages_annots=0 "
            "pages_cropped=0 pages_rotated=0 pages_imported=0 objects_minted=0 objects_overridden=0");
}

// Neighbouring counters get different values, so two swapped fields would show. Counters left at
// zero are still printed, and the notes follow the counters, each after "; ".
TEST(SaveStats, IncrementalTableWithNoteAndCountersInFormatOrder) {
  pdfm::SaveStats s;
  s.tier = 2;
  s.objects_appended = 2;
  s.pages_cropped = 3;
  s.pages_rotated = 4;
  s.pages_imported = 5;
  s.tree_flattened = true;
  s.notes = {"first", "/ID updated (deterministic incremental save)"};
  EXPECT_EQ(s.summary(),
            "tier=2 xref=table objects_appended=2 pages_reparented=0 pages_content=0 pages_resources=0 "
            "pages_annots=0 pages_cropped=3 pages_rotated=4 pages_imported=5 objects_minted=0 "
            "objects_overridden=0 tree=flattened; first; /ID updated (deterministic incremental save)");
  s.xref_stream = true;
  EXPECT_EQ(s.summary().rfind("tier=2 xref=stream objects_appended=2", 0), 0u);
}

TEST(SaveStats, OutlineAndImagePartsAppearOnlyWhenCounted) {
  pdfm::SaveStats s;
  s.tier = 3;
  EXPECT_EQ(s.summary().find("outline_items"), std::string::npos);
  EXPECT_EQ(s.summary().find("images_seen"), std::string::npos);
  // One nonzero image counter brings in the whole image part, including the counters that are
  // still zero.
  s.images_skipped = 1;
  // 5000000000 does not fit in 32 bits, so a narrower counter or format would print a different
  // number.
  s.image_bytes_in = 5000000000LL;
  s.image_bytes_out = 7;
  const std::string line = s.summary();
  EXPECT_NE(line.find(" images_seen=0 images_recompressed=0 images_skipped=1 image_bytes=5000000000->7"),
            std::string::npos);
  // The outline part comes between objects_overridden and images_seen, even though it was counted
  // last.
  s.outline_written = 1;
  EXPECT_NE(s.summary().find("objects_overridden=0 outline_items=0 outline_written=1 images_seen=0"),
            std::string::npos);
}

TEST(SaveResult, FailureCarriesPrefixOnceAndNothingElse) {
  const pdfm::SaveResult r = pdfm::save_failure("no original bytes");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "pdf save: no original bytes");
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_EQ(r.stats.tier, 0);
  EXPECT_TRUE(r.stats.notes.empty());
  // A default result also counts as failed but has no message, so the message tells a reported
  // failure from a result nobody filled in.
  const pdfm::SaveResult d;
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(d.message.empty());
}

TEST(AppendObject, RecordsOffsetAndFramesBody) {
  // With 100 bytes already in the buffer, the recorded offset must be 100, where "7 0 obj" begins.
  // An offset taken after the append would point past the object.
  std::string out(100, 'x');
  std::vector<pdfm::XrefEntry> entries;
  pdfm::append_object(out, entries, 7, 0, "<< >>");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].number, 7);
  EXPECT_EQ(entries[0].generation, 0);
  EXPECT_EQ(entries[0].offset, 100);
  EXPECT_EQ(out.substr(100), "7 0 obj\n<< >>\nendobj\n");
  EXPECT_EQ(pdfm::objgen_ref(QPDFObjGen(12, 2)), "12 2 R");
}

TEST(SaveOptions, ModeNamesRoundTrip) {
  pdfm::StreamMode m = pdfm::StreamMode::preserve;
  EXPECT_TRUE(pdfm::parse_stream_mode("uncompress", &m));
  EXPECT_EQ(m, pdfm::StreamMode::uncompress);
  // Names are matched with their case, so the capital U is refused.
  EXPECT_FALSE(pdfm::parse_stream_mode("Uncompress", &m));
  pdfm::ObjectStreamMode o = pdfm::ObjectStreamMode::preserve;
  EXPECT_TRUE(pdfm::parse_object_stream_mode("generate", &o));
  EXPECT_STREQ(pdfm::object_stream_mode_name(o), "generate");
  const pdfm::SaveOptions d;
  // 0.75 has an exact binary form, so comparing with EXPECT_EQ is reliable here.
  EXPECT_EQ(d.image_jpeg_quality, 0.75);
  EXPECT_FALSE(d.force_rewrite);
}

}  // namespace
