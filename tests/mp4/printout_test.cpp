/*
 * Checks the text that boxes print for a person to read. One test fixes the exact layout of nested
 * boxes, one fills the known types with 0xFF bytes, and one nests boxes very deeply. The last two
 * guard against output or recursion that follows what a box claims instead of what it holds.
 */
#include "box_bytes.h"

namespace MP4 {
namespace {

using namespace Testing;
using testing::HasSubstr;
using testing::StartsWith;

// Types have four characters, so "aac ", "url " and "urn " keep their trailing space. The adjacent
// literals join into one list.
constexpr std::string_view kPrintedTypes =
    "Opus,aac ,abst,ac-3,afra,afrt,asrt,av01,av1C,avc1,avcC,btrt,co64,ctts,dOps,dac3,dinf,dref,edts,elst,enca,encv,"
    "esds,fiel,frma,ftab,ftyp,gmhd,h264,hdlr,hev1,hmhd,hvc1,hvcC,iods,mdhd,mdia,mehd,meta,mfhd,mfra,mfro,minf,moof,"
    "moov,mp4a,mvex,mvhd,nmhd,pasp,pssh,saio,saiz,schi,schm,sdtp,senc,sidx,sinf,smhd,stbl,stco,stsc,stsd,stss,stsz,"
    "stts,styp,tenc,tfdt,tfhd,tfra,tkhd,traf,trak,tref,trex,trun,tx3g,udta,url ,urn ,uuid,vmhd,vp08,vp09,vpcC,wave";

TEST(Printout, NestsEachBoxOneLevelDeeper) {
  const std::string children = box("ctts", words({0, 2, 1, -512, 3, 0})) + box("free") +
                               box("trun", words({0x205, 1, 16, 0x01010000, 9})) + box("sdtp", words({0}) + "\x24") +
                               box("uuid", fromHex("6d1d9b0542d544e680e2141daff757b2") + words({0, 1000, 2000}));
  // The argument 1 is the starting indent. The size is 8 + 32 + 8 + 28 + 13 + 36 = 125. The sdtp
  // byte 0x24 holds 2 (needs no other sample) and 1 (others need it) in its middle pairs of bits.
  EXPECT_EQ(parse(box("traf", children)).toPrettyString(1), R"( [traf] Container Box (125)
  [ctts] Composition Time To Sample Box (32)
   Version: 0
   Flags: 0
   EntryCount: 2
    [(1 x -512), (3 x 0)]
  Unimplemented pretty-printing for box free (8)
  [trun] Track Fragment Run (28)
   Flags dataOffset firstSampleFlags sampleSize
   DataOffset: 16
   FirstSampleFlags: noKeySample noIPicture
   SampleInformation (1):
    [0] Size=9
  [sdtp] Sample Dependancy Type (13)
   Samples: 1
    [1] =                Not disposable, IFrame,     (36)
  [6d1d9b05-42d5-44e6-80e2-141daff757b2] TFXD Box (36)
   Version: 0
   Time = 1000
   Duration = 2000
)");
}

TEST(Printout, EveryTypePrintsOnlyWhatTheBoxHolds) {
  for (const std::string &type : split(kPrintedTypes, ',')) {
    for (const size_t size : {0, 3, 8, 13, 26, 100}) {
      // With 0xFF throughout, counts and sizes claim their maximum. The payload sizes cut the
      // fields at different places, and the text limit fails if a printer trusts a count.
      const std::string bytes = box(type.c_str(), std::string(size, '\xFF'));
      const Box hostile = parse(bytes);
      const std::string text = hostile.toPrettyString();
      EXPECT_THAT(text, StartsWith("[")) << type;
      EXPECT_LT(text.size(), 8000u) << type;
      EXPECT_EQ(hostile.boxBytes(), bytes);
    }
  }
}

TEST(Printout, StopsAtADepthLimit) {
  constexpr int64_t kDepth = 100000;
  std::string nested;
  // Each box is a bare header whose size spans those after it, from 800000 down to 8. Without a
  // limit, printing would recurse 100000 levels and could exhaust the stack.
  for (int64_t left = kDepth; left > 0; --left) nested += words({8 * left}) + "moov";
  EXPECT_THAT(parse(nested).toPrettyString(), HasSubstr("Too deeply nested"));
}

} // namespace
} // namespace MP4
