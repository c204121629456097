// The bytes that the box classes write, and the rules by which they read them.
#include "box_bytes.h"
#include "mp4/boxes.h"

namespace MP4 {
namespace {

using namespace Testing;

// The identity matrix as nine 32-bit numbers, 36 bytes in total. The first two ones on the
// diagonal are 16.16 fixed point, 00010000, and the last is 2.30, 40000000. zeros(12) fills the
// three numbers between them.
const std::string kUnity = "00010000" + zeros(12) + "00010000" + zeros(12) + "40000000";

// Each expectation spells out the whole payload, so a field that a constructor gains, loses or
// resizes shows up as a byte difference.
TEST(Boxes, ConstructorsWriteTheirDefaults) {
  const std::string brands = toHex("isom") + "00000200" + toHex("isomiso2avc1mp41Vesk");
  EXPECT_THAT(FTYP(), IsBox("ftyp", brands));
  EXPECT_THAT(STYP(), IsBox("styp", brands));
  EXPECT_THAT(STYP(false), IsBox("styp", ""));
  EXPECT_THAT(MVHD(9), IsBox("mvhd", zeros(12) + "000003e8 00000009 00010000 0100" + zeros(10) + kUnity + zeros(24) +
                                         "ffffffff"));
  // Flags 3 mark the track as enabled and used in the movie. Sizes are 16.16 fixed point: 1920 is
  // 0x780 and is written as 07800000.
  EXPECT_THAT(TKHD(2, 9, 1920, 1080), IsBox("tkhd", "00000003" + zeros(8) + "00000002 00000000 00000009" + zeros(12) +
                                                        "0100 0000" + kUnity + "07800000 04380000"));
  // A language packs three letters into five bits each, so case is lost: e, n, g are 5, 14, 7, and
  // 5 * 1024 + 14 * 32 + 7 = 0x15c7.
  EXPECT_THAT(MDHD(9, "ENG"), IsBox("mdhd", zeros(12) + "000003e8 00000009 15c7 0000"));
  EXPECT_THAT(HDLR("audio", "a"), IsBox("hdlr", zeros(8) + toHex("soun") + zeros(12) + "6100"));
  // A type that the constructor does not know leaves the handler code zero. The 25th byte is the
  // terminator of the empty name.
  EXPECT_THAT(HDLR("other"), IsBox("hdlr", zeros(25)));
  EXPECT_THAT(VMHD(0, 1), IsBox("vmhd", "00000001" + zeros(8)));
  EXPECT_THAT(SMHD(), IsBox("smhd", zeros(8)));
  EXPECT_THAT(STTS(), IsBox("stts", "01" + zeros(7)));
  EXPECT_THAT(CTTS(), IsBox("ctts", zeros(8)));
  EXPECT_THAT(STSZ(0), IsBox("stsz", zeros(12)));
  // The single entry is a 12-byte "url " box whose flag 1 says that the media lies in the same
  // file.
  EXPECT_THAT(DREF(), IsBox("dref", "00000000 00000001 0000000c 75726c20 00000001"));
  EXPECT_THAT(IODS(), IsBox("iods", "00000000 1007 004f ffffffffff"));
  EXPECT_THAT(AVCC(), IsBox("avcC", "00000000ff"));
  EXPECT_THAT(AV1C(), IsBox("av1C", "81"));
  EXPECT_THAT(VPCC(), IsBox("vpcC", "01000000 0000 80 020202 0000"));
  // The fixed fields take 78 bytes, so child boxes of a visual entry start at payload offset 78.
  EXPECT_THAT(AVC1(), IsBox("avc1", zeros(28) + "00480000 00480000 00000000 0001" + zeros(32) + "0018 ffff"));
  EXPECT_THAT(MP4A(), IsBox("mp4a", zeros(16) + "0002 0010 00000000 ac440000"));
  EXPECT_THAT(TX3G(), IsBox("tx3g", zeros(12) + "01ff" + zeros(16) + "0001 00 12 ffffffff"));
  EXPECT_THAT(FontTableBox(), IsBox("ftab", "0001 0001 05" + toHex("Serif")));
  EXPECT_THAT(TFDT(), IsBox("tfdt", "01" + zeros(11)));
  EXPECT_THAT(TREX(3), IsBox("trex", "00000000 00000003 00000001" + zeros(12)));
  EXPECT_THAT(TENC(), IsBox("tenc", "00000000 000001 08"));
  EXPECT_THAT(SAIZ(3), IsBox("saiz", "00000000 00 00000003 101010"));
  EXPECT_THAT(SAIO(0x4d2), IsBox("saio", "00000000 00000001 000004d2"));
  // Both arguments hold their bytes in reverse of the written order: 256 is 00000100 and comes out
  // as 00010000, just as 0x636e6563 comes out as "cenc".
  EXPECT_THAT(SCHM(0x636e6563, 256), IsBox("schm", "00000000" + toHex("cenc") + "00010000"));
  EXPECT_THAT(UUID_TFXD(), IsBox("uuid", "6d1d9b0542d544e680e2141daff757b2 00000000"));
  EXPECT_THAT(ABST(), IsBox("abst", zeros(8) + "20 000003e8" + zeros(21)));
  EXPECT_THAT(AFRA(), IsBox("afra", zeros(13)));
}

TEST(Boxes, VersionSelectsTheLayout) {
  // Version 1 widens the two dates and the duration to 64 bits but not the time scale. The pairs 0
  // 1 and 0 2 are the dates, and 1 5 is the duration 2^32 + 5.
  const auto mdhd = parse<MDHD>(box("mdhd", words({0x01000000, 0, 1, 0, 2, 90000, 1, 5, 0x15C70000})));
  EXPECT_EQ(mdhd.getTimeScale(), 90000u);
  EXPECT_EQ(mdhd.getDuration(), (1ull << 32) + 5);
  EXPECT_EQ(mdhd.getLanguage(), "eng");
  // The constructor writes the 32-bit layout, so a duration of 2^32 keeps just its low half, which
  // is 0.
  EXPECT_EQ(MDHD(1ull << 32, "en").getDuration(), 0u);
  // A code that does not have three letters becomes "und".
  EXPECT_EQ(MDHD(0, "en").getLanguage(), "und");

  // Writing entry 1 makes the table two entries long. Version 1 entries take 20 bytes, 8 + 2 * 20
  // = 48, and the others 12 bytes, 8 + 2 * 12 = 32. The version has to be set first, because it
  // decides where entry 1 lies.
  for (const uint8_t version : {0, 1, 2}) {
    ELST elst;
    elst.setVersion(version);
    elst.setMediaTime(1, UINT64_MAX);
    elst.setMediaRateFraction(1, 7);
    EXPECT_EQ(elst.payloadSize(), version == 1 ? 48u : 32u);
    EXPECT_EQ(elst.getMediaTime(1), version == 1 ? UINT64_MAX : UINT32_MAX);
    // The signed getter extends the narrow field's sign, so the mark of an empty edit reads as -1
    // in either width.
    EXPECT_EQ(elst.getSignedMediaTime(1), -1);
  }
}

TEST(Boxes, MatrixGivesTheRotation) {
  const int cases[][5] = {{1, 0, 0, 1, 0}, {0, 1, -1, 0, 90}, {-1, 0, 0, -1, 180}, {0, -1, 1, 0, 270}};
  for (const auto &[a, b, c, d, degrees] : cases) {
    TKHD tkhd;
    // The matrix is stored row by row with three numbers to a row, so the four values that carry
    // the rotation sit at 0, 1, 3 and 4.
    for (const auto &[value, index] : {std::pair{a, 0}, {b, 1}, {c, 3}, {d, 4}}) tkhd.setMatrix(value, index);
    EXPECT_EQ(tkhd.getRotation(), degrees);
  }
}

TEST(Boxes, NamesLoseTheirLengthByte) {
  // QuickTime files start the name with its length. Here the byte 5 precedes five letters and is
  // dropped, while the same name without that byte keeps its first letter.
  EXPECT_EQ(parse<HDLR>(box("hdlr", std::string(24, '\0') + "\5Video")).getName(), "Video");
  EXPECT_EQ(HDLR("video", "Video").getName(), "Video");
  AVC1 entry;
  // The name field has 32 bytes and the first holds the length, which leaves 31 characters. The
  // depth follows directly, so its value of 24 shows that the long name did not run over it.
  entry.setCompressorName(std::string(40, 'x'));
  EXPECT_EQ(entry.getCompressorName(), std::string(31, 'x'));
  EXPECT_EQ(entry.getDepth(), 24);
}

TEST(Boxes, TablesCountTheirEntriesAndClearGaps) {
  STTS stts(0);
  for (uint32_t i = 0; i < 5; ++i) stts.setSTTSEntry({9, 9}, i);
  // Lowering the count leaves the old entries' bytes in place. Setting entry 3 then raises the
  // count to 4 and must zero entries 1 and 2, or the old 9s would come back as valid entries. The
  // fifth entry's bytes stay behind the count, and reading it gives zeros.
  stts.setEntryCount(1);
  stts.setSTTSEntry({2, 3}, 3);
  EXPECT_EQ(stts.payloadBytes(), words({0, 4, 9, 9, 0, 0, 0, 0, 2, 3, 9, 9}));
  EXPECT_EQ(stts.getSTTSEntry(4).sampleCount, 0u);

  CO64 co64(0);
  co64.setChunkOffset(1ull << 33, 1);
  EXPECT_EQ(co64.payloadBytes(), words({0, 2, 0, 0, 2, 0}));

  // The header declares ten offsets but the box holds two. Reading index 5 through a non-const box
  // grows the table to six entries, with zeros in the gap. The first read is done on a copy, so
  // the original still holds two afterwards.
  auto stco = parse<STCO>(box("stco", words({0, 10, 100, 200})));
  EXPECT_EQ(STCO(stco).getChunkOffset(5), 0u);
  EXPECT_EQ(stco.getHeldCount(), 2u);
  EXPECT_EQ(stco.getChunkOffset(5), 0u);
  EXPECT_EQ(stco.getHeldCount(), 6u);

  // The uniform size 5 comes with a table of 7 and 0 for three samples. A table value that is not
  // zero wins, a zero or absent one falls back to 5, and an index at or past the count gives 0.
  const auto stsz = parse<STSZ>(box("stsz", words({0, 5, 3, 7, 0})));
  for (const auto &[index, size] : {std::pair{0, 7u}, {1, 5u}, {2, 5u}, {3, 0u}}) {
    EXPECT_EQ(stsz.getEntrySize(index), size);
  }
}

TEST(Boxes, ListsFillGapsWithPlaceholdersThatCanBeWalked) {
  STSD stsd(0, 0);
  // Children are found by stepping over the sizes of those before them, so a gap needs real boxes:
  // entries 0 and 1 become empty "erro" boxes of 8 bytes.
  stsd.setEntry(PASP(), 2);
  EXPECT_EQ(stsd.payloadBytes(), words({0, 3}) + box("erro") + box("erro") + box("pasp", words({1, 1})));
  EXPECT_TRUE(stsd.getEntry(2).isType("pasp"));
  EXPECT_FALSE(stsd.getEntry(3));

  // The name is written before the location, whichever is set first, so the later call has to push
  // the location back.
  URN urn;
  urn.setLocation("b");
  urn.setName("a");
  DREF dref;
  dref.setDataEntry(urn, 0);
  EXPECT_THAT(dref.getDataEntry(0), IsBox("urn ", "00000000 6100 6200"));
  EXPECT_EQ(dref.getDataEntry(1).boxBytes(), Box().boxBytes());

  SINF sinf;
  sinf.setEntry(FRMA("avc1"), 1);
  // Index 5 lies beyond what this box accepts, so the call changes nothing.
  sinf.setEntry(FRMA("mp4a"), 5);
  EXPECT_EQ(sinf.payloadBytes(), box("erro") + box("frma", "avc1"));
  EXPECT_TRUE(sinf.getEntry(1).isType("frma"));

  AVC1 entry;
  entry.setPASP(PASP());
  // Unlike the lists above, a visual entry gets no placeholders for an index past its end. The
  // pasp box gives way in the end, and fiel and btrt remain side by side.
  entry.setBoxEntry(5, BTRT());
  entry.setCLAP(FIEL());
  EXPECT_EQ(entry.payloadBytes(78), box("fiel") + box("btrt"));
}

TEST(Boxes, SoundEntryFollowsItsVersion) {
  // A version 2 sound entry keeps fixed values in the old fields, here 3 channels and a rate of 1.
  // The real rate is the 64-bit float 0x40F7700000000000, which is 96000, and the 6 after it is
  // the channel count. Child boxes start after these 64 bytes.
  const std::string fields =
      words({0, 1, 0x00020000, 0, 0x00030010, 0, 0x00010000, 72, 0x40F77000, 0, 6, 0, 0, 0, 0, 0});
  const auto entry = parse<MP4A>(box("mp4a", fields + box("esds") + box("sinf")));
  EXPECT_EQ(entry.getSampleRate(), 96000u);
  EXPECT_EQ(entry.getChannelCount(), 6);
  EXPECT_TRUE(entry.getSINFBox().isType("sinf"));
  // The bits are object type 2 in five, rate index 0 (96000) in four, 6 channels in four and three
  // zeros, which gives 0x1030. The default entry has index 4 (44100) and 2 channels, hence 0x1210.
  EXPECT_EQ(entry.toAACInit(), 0x1030);

  MP4A plain;
  EXPECT_EQ(plain.toAACInit(), 0x1210);
  // The integer part of the 16.16 rate ends at 65535. A higher rate is stored as 0, not cut down
  // to its low bits.
  plain.setSampleRate(96000);
  EXPECT_EQ(plain.getSampleRate(), 0u);
}

TEST(Boxes, FragmentFieldsFollowTheFlags) {
  TFHD tfhd;
  // The flags decide which optional fields exist, so they come before the setters. 0x33 stands for
  // base offset, description index, default size and default flags. Without 0x08 the duration 3 is
  // dropped, and the rest land in layout order although they are set in reverse.
  tfhd.setFlags(0x33);
  tfhd.setDefaultSampleFlags(5);
  tfhd.setDefaultSampleSize(4);
  tfhd.setDefaultSampleDuration(3);
  tfhd.setSampleDescriptionIndex(2);
  tfhd.setBaseDataOffset(1);
  EXPECT_EQ(tfhd.payloadBytes(), words({0x33, 0, 0, 1, 2, 4, 5}));

  TREX trex;
  trex.setDefaultSampleDuration(30);
  trex.setDefaultSampleSize(40);
  TRUN trun;
  // 0x805 stands for data offset, first sample flags and a composition offset per sample. Of the
  // values 1, 2, 3 and 9, the run therefore keeps just the offset 9.
  trun.setFlags(0x805);
  trun.setFirstSampleFlags(8);
  trun.setSampleInformation({1, 2, 3, 9}, 1);
  EXPECT_EQ(trun.payloadBytes(), words({0x805, 2, 0, 8, 0, 9}));
  // A value missing from the run comes from the tfhd and then from the trex: size 4 hides 40,
  // while duration 30 comes from the trex as the tfhd has none. The first sample's own flags, 8,
  // come before the default 5.
  EXPECT_THAT(trun.getSampleInformation(0, &tfhd, &trex), testing::FieldsAre(30, 4, 8, 0));
  EXPECT_THAT(trun.getSampleInformation(1, &tfhd, &trex), testing::FieldsAre(30, 4, 5, 9));
  EXPECT_THAT(trun.getSampleInformation(2, &tfhd, &trex), testing::FieldsAre(0, 0, 0, 0));
}

TEST(Boxes, RandomAccessEntriesHaveTheirDeclaredWidths) {
  TFRA tfra;
  tfra.setVersion(1);
  // A length field holds the width minus one in two bits. 0 for the traf number, 1 for the trun
  // and 3 for the sample give 000111, or 7, and widths of 1, 2 and 4 bytes. They must be set
  // before the entry is written.
  tfra.setLengthSizeOfTrunNum(1);
  tfra.setLengthSizeOfSampleNum(3);
  tfra.setTFRAEntry({1, 2, 3, 0x8001, 5}, 0);
  EXPECT_THAT(tfra,
              IsBox("tfra", "01000000 00000000 00000007 00000001 0000000000000001 0000000000000002 03 8001 00000005"));
  EXPECT_THAT(tfra.getTFRAEntry(0), testing::FieldsAre(1, 2, 3, 0x8001, 5));

  SIDX sidx;
  // The access point type stays at its place in the top byte: 0x10, joined with the start bit
  // 0x80, gives 90000007 around the offset 7. Entry 0 is filled with 12 zero bytes.
  sidx.setReference({true, 5, 6, true, 0x10, 7}, 1);
  EXPECT_THAT(sidx, IsBox("sidx", zeros(22) + "0002" + zeros(12) + "80000005 00000006 90000007"));
  EXPECT_THAT(sidx.getReference(1), testing::FieldsAre(true, 5, 6, true, 0x10, 7));

  AFRA afra;
  afra.setGlobalEntries(true);
  afra.setEntry({1, 2}, 0);
  // Segment and fragment share one word in the 32-bit layout: 40000 is 0x9C40 and must not turn
  // negative when read back.
  afra.setGlobalEntry({3, 40000, 5, 6, 7}, 0);
  EXPECT_EQ(afra.payloadBytes(9), words({1, 0, 1, 2, 1, 0, 3, 0x9C400005, 6, 7}));
  EXPECT_THAT(afra.getGlobalEntry(0), testing::FieldsAre(3, 40000, 5, 6, 7));
}

TEST(Boxes, EncryptedSamplesAreAppendedInOrderAndConvertToPiff) {
  SENC senc;
  // Samples vary in length, so they can be appended but not placed ahead: index 3 is ignored while
  // there are two. A sample with subsample entries raises flag 2, after which each sample carries
  // an entry count, 0 for the second. Its short vector is padded to 8 bytes.
  senc.setSample({"12345678", 0, {{40000, 1000}, {7, 2000}}}, 0);
  senc.setSample({"ab"}, 1);
  senc.setSample({"late"}, 3);
  const std::string samples = "00000002 3132333435363738 0002 9c40000003e8 0007000007d0 6162000000000000 0000";
  EXPECT_THAT(senc, IsBox("senc", "00000002" + samples));

  const UUID_SampleEncryption piff(senc);
  EXPECT_THAT(piff, IsBox("uuid", "a2394f525a9b4f14a2446c427c648df4 00000002" + samples));
  EXPECT_EQ(piff.getSample(0).Entries.at(0).BytesOfClearData, 40000u);
  EXPECT_EQ(piff.getSample(1).InitializationVector.substr(0, 2), "ab");
  EXPECT_EQ(piff.getSample(2).InitializationVector, "");
  // Flag 1, which would bring an algorithm ID into the box, is not set.
  EXPECT_EQ(piff.getAlgorithmID(), UINT32_MAX);
  // The declared count is the highest 32-bit number, but 12 bytes hold one 8-byte vector and half
  // of another, so the count comes back as 1.
  EXPECT_EQ(UUID_SampleEncryption(parse<SENC>(box("senc", words({0, -1, 1, 2, 3})))).getSampleCount(), 1u);
}

TEST(Boxes, ProtectionBoxesFollowVersionAndFlags) {
  // Flag 1 inserts two words before the default size 8 and the count 2. Index 2 is past the end
  // and gives SIZE_MAX, as 0 is a possible size.
  const auto saiz = parse<SAIZ>(box("saiz", words({1, 0, 0}) + "\x08" + words({2})));
  EXPECT_EQ(saiz.getEntrySize(1), 8u);
  EXPECT_EQ(saiz.getEntrySize(2), SIZE_MAX);
  EXPECT_EQ(parse<SAIO>(box("saio", words({0x01000001, 0, 0, 1, 1, 2}))).getEntrySize(0), (1ull << 32) + 2);

  auto pssh = parse<PSSH>(box("pssh", words({0x01000000, 0, 0, 0, 0, 1, 9, 9, 9, 9, 2}) + "hi"));
  EXPECT_EQ(std::string(pssh.getData(), pssh.getDataSize()), "hi");
  // In version 1 the data size lies at 4 + 16 + 4 + 16 = 40, after the list with one key ID. A
  // size of 3 with two bytes present gives no pointer at all.
  pssh.setInt32(3, 40);
  EXPECT_EQ(pssh.getData(), nullptr);

  PSSH written;
  written.setSystemIDHex("0xABCD");
  written.setData("hi");
  EXPECT_THAT(written, IsBox("pssh", "00000000 abcd" + zeros(14) + "00000002 6869"));

  UUID uuid;
  // Dashes are skipped, but the space counts as the digit 0. Missing digits at the end are zeros.
  uuid.setUUID(std::string("0123-4567 9ABCDEF"));
  EXPECT_EQ(uuid.getUUID(), "01234567-09ab-cdef-0000-000000000000");
}

TEST(Boxes, HdsLookupsPastTheEndStayHarmless) {
  ABST abst;
  const Box missing = abst.getSegmentRunTable(0);
  // The result above has to keep its value through another lookup on the same table. It stays an
  // 8-byte box whose type is zero.
  abst.getBox(0);
  EXPECT_EQ(missing.boxBytes(), words({8, 0}));

  // A million entries are declared and none is present. Reading one gives zeros and leaves the box
  // at 8 + 4 + 1 + 8 = 21 bytes.
  auto afra = parse<AFRA>(box("afra", words({0}) + '\0' + words({1000, 1'000'000})));
  EXPECT_EQ(afra.getGlobalEntry(0).time, 0u);
  EXPECT_EQ(afra.boxedSize(), 21u);
}

TEST(Boxes, BootstrapKeepsLaterFieldsWhenEarlierOnesGrow) {
  AFRT fragments;
  // Entry 0 is filled in with a duration of 1, printed below as 0.001s. A duration of 0 would call
  // for the extra discontinuity byte that the run at fragment 5 has, so the three runs take 16, 17
  // and 16 bytes.
  fragments.setFragmentRun({5, 4000, 0, 3}, 1);
  fragments.setFragmentRun({6, 6000, 2000}, 2);
  fragments.setQualityEntry("hd", 0);
  ASRT segments;
  segments.setSegmentRun(1, 10, 0);

  ABST abst;
  // The fields are set from the last to the first, so each call has to move what is already stored
  // behind it. Segment table 1 and server 1 also leave an "erro" box and an empty string at index
  // 0.
  abst.setFragmentRunTable(fragments, 0);
  abst.setSegmentRunTable(segments, 1);
  abst.setMetaData("meta");
  abst.setDrmData("drm");
  abst.setQualityEntry("q", 0);
  abst.setServerEntry("server", 1);
  abst.setMovieIdentifier("movie");
  EXPECT_STREQ(abst.getServerEntry(1), "server");
  EXPECT_STREQ(abst.getServerEntry(2), "");
  EXPECT_THAT(abst.getFragmentRunTable(0).as<AFRT>().getFragmentRun(2), testing::FieldsAre(6, 6000, 2000, 0));
  EXPECT_EQ(Box(abst).toPrettyString(), R"([abst] Bootstrap Info (172)
 Version 0
 BootstrapinfoVersion 0
 Profile 0
 Live
 Replacement or new table
 Timescale 1000
 CurrMediaTime 0
 SmpteTimeCodeOffset 0
 MovieIdentifier movie
 ServerEntryTable (2)
  0: )"
                                        R"(
  1: server
 QualityEntryTable (1)
  0: q
 DrmData drm
 MetaData meta
 SegmentRunTableEntries (2)
  Unimplemented pretty-printing for box erro (8)
  [asrt] Segment Run Table (25)
   Version 0
   Replacement or new table
   QualityEntryTable (0)
   SegmentRunEntryTable (1)
    0: First=1, FragmentsPerSegment=10
 FragmentRunTableEntries (1)
  [afrt] Fragment Run Table (73)
   Version 0
   Replacement or new table
   Timescale 1000
   QualitySegmentUrlModifiers (1)
    0: hd
   FragmentRunEntryTable (3)
    0: 0 is at 0s, 0.001s per fragment.
    1: 5 is at 4s, discontinuity type 3
    2: 6 is at 6s, 2s per fragment.
)");
}

} // namespace
} // namespace MP4
