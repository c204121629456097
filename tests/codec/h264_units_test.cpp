/*
 * Checks the classes that parse, list, edit and regenerate H.264 units, and the factories that cut
 * units out of buffers and files. Listings are compared with ffmpeg's header trace, and
 * regenerated parameter sets are put back into their stream, which must decode to the same
 * pictures. Hand-made units cover what generate() has to refuse with an empty string, how ids are
 * rewritten in the bits, and the text of each listing.
 */
#include "bitstreams.h"
#include "codec/h264_units.h"

#include <gmock/gmock.h>
#include <sstream>

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

template <class Unit>
Unit parse(const std::string &bytes) {
  return Unit(bytes.data(), bytes.size());
}

std::string listingOf(const h264::nalUnit &unit) {
  std::ostringstream out;
  unit.toPrettyString(out);
  return out.str();
}

std::vector<std::string> cutBuffer(const std::string &buffer, bool annexB) {
  std::vector<std::string> units;
  size_t offset = 0;
  while (const auto unit = h264::nalFactory(buffer.data(), buffer.size(), offset, annexB))
    units.push_back(toHex(unit->payload));
  return units;
}

// Takes a copy because fmemopen wants a writable buffer, and that buffer has to outlive the stream
// reading from it.
std::vector<std::string> cutFile(std::string contents, bool annexB) {
  const std::unique_ptr<FILE, int (*)(FILE *)> file(fmemopen(contents.data(), contents.size(), "r"), fclose);
  std::vector<std::string> units;
  while (const auto unit = h264::nalFactory(file.get(), annexB)) units.push_back(toHex(unit->payload));
  return units;
}

// Scaling lists are coded as differences from -128 to 127 that wrap at 256. A step from 6 to 200
// is 194 and has to be coded as -62.
const std::string kOwnMatrix = "-x264-params cqm4=6,200,3,9,9,30,31,32,33,34,35,36,40,40,40,40";

} // namespace

TEST(H264Units, FieldsAgreeWithFfmpegsTrace) {
  const Encoded clip("-c:v libx264 -flags +ildct -vf setsar=7/5 -colorspace bt709 -f h264", "size=322x180");
  const auto units = splitAnnexB(clip.bytes());
  const std::string listing =
      listingOf(parse<h264::spsUnit>(units.at(0))) + listingOf(parse<h264::ppsUnit>(units.at(1)));
  EXPECT_GT(compareWithTrace(listing, clip.tracedHeaders()), 50u);
  EXPECT_THAT(listing, HasSubstr("  profile_idc: 0x64 (100) = High\n  constraints: \n"));
  EXPECT_THAT(listing, HasSubstr("  pic_width_in_mbs_minus_1: 20\n    -> PicWidthInMbs: 21\n"));
  EXPECT_THAT(listing, HasSubstr("  Vui parameters\n    aspect_ratio_info_present_flag: 1\n"));
  EXPECT_THAT(listingOf(parse<h264::seiUnit>(units.at(2))),
              HasSubstr("   x264 encoder configuration\n   Payload: x264 - core"));
}

TEST(H264Units, RegeneratedParameterSetsDecodeTheSamePictures) {
  for (const std::string &options : {std::string("-profile:v baseline"), std::string("-x264-params cqm=jvt"),
                                     kOwnMatrix, "-pix_fmt yuv444p " + kOwnMatrix}) {
    SCOPED_TRACE(options);
    const Encoded clip("-c:v libx264 -f h264 " + options);
    auto units = splitAnnexB(clip.bytes());
    const auto sps = parse<h264::spsUnit>(units.at(0));
    EXPECT_EQ(toHex(sps.generate()), toHex(units[0]));
    // The PPS does not say how many 8x8 scaling lists it can hold: six in 4:4:4, otherwise two.
    // The number comes from the SPS, so that one has to be parsed first. Unlike the SPS, the
    // result is judged by the decoded pictures and not by its bytes.
    units.at(1) = h264::ppsUnit(units[1].data(), units[1].size(), sps.chroma_format_idc).generate();
    std::string stream;
    for (const std::string &unit : units) stream += fromHex("00000001") + unit;
    writeFile(clip.path() + ".h264", stream);
    EXPECT_EQ(frameDigests(clip.path() + ".h264", 'v'), frameDigests(clip.path(), 'v'));
  }
}

TEST(H264Units, WhatWasNotParsedIsNotGenerated) {
  const std::string head = "8=0x67 8=77 8=0 8=40 e0 e0 ";
  // The counterpart of the next line, whose HRD flag is set. It shows that the rest of these
  // fields can be regenerated, so the empty result there is due to the HRD.
  EXPECT_NE(parse<h264::spsUnit>(nalOf(head + "e2 e1 0 e9 e9 110 1 00000 00 00 1")).generate(), "");
  EXPECT_EQ(parse<h264::spsUnit>(nalOf(head + "e2 e1 0 e9 e9 110 1 00000 10 000 1")).generate(), "") << "HRD";
  EXPECT_EQ(parse<h264::spsUnit>(nalOf(head + "e1 0 s0 s0 e0 e1 0 e9 e9 110 0 1")).generate(), "") << "order cycle";
  EXPECT_EQ(parse<h264::spsUnit>(nalOf(head + "e2 e1")).generate(), "") << "cut short";
  EXPECT_EQ(parse<h264::ppsUnit>(nalOf("8=0x68 e0 e0 00 e1 e0 e0 e0 1")).generate(), "") << "slice groups";

  // Six flags for 4x4 lists are followed by six for 8x8 lists, the third of them set. Its s-8
  // takes the starting scale 8 to 0, which ends the list at once and selects the default. A reader
  // that expects two 8x8 flags takes the third for the chroma offset and is left with unread bits.
  const std::string for444 = nalOf("8=0x68 e0 e0 00 e0 e0 e0 000 s0 s0 s0 000 11 000000 00 1 s-8 000 s2 1");
  EXPECT_EQ(h264::ppsUnit(for444.data(), for444.size(), 3).generate(), for444);
  EXPECT_EQ(parse<h264::ppsUnit>(for444).generate(), "") << "read with the wrong chroma format";
  EXPECT_TRUE(h264::ppsValidate(for444.data(), for444.size()));
}

TEST(H264Units, PpsValidationNeedsEveryField) {
  // In the last cut case two payload bytes remain, 16 bits. The fields up to the second
  // chroma-related offset take 15 of them, which leaves one bit for three flags.
  const std::pair<std::string, bool> cases[] = {{fromHex("68ce3c80"), true},
                                                {nalOf("8=0x68 e0 e0 00 e0 e0 e0 000 s0 s0 s0 000 10 s1 1"), true},
                                                {nalOf("8=0x68 e0 e0 00 e1 e0 e0 000 s0 s0 s0 000 1"), false},
                                                {nalOf("8=0x68 e0 e0 00 e0 e0 e0 000 s0 s0 s0 00").substr(0, 2), false},
                                                {nalOf("8=0x68 e0 e0 00 e0 e0 e0 000 s0 s0 s1 00").substr(0, 3), false},
                                                {"", false}};
  for (const auto &[pps, valid] : cases) EXPECT_EQ(h264::ppsValidate(pps.data(), pps.size()), valid) << toHex(pps);
}

TEST(H264Units, IdsAreRewritten) {
  auto pps = parse<h264::ppsUnit>(fromHex("68ce3c80"));
  pps.setPPSNumber(3);
  EXPECT_EQ(toHex(pps.generate()), "6824e3c8");

  // The argument 1 is written as id 16, whose code 000010001 is eight bits longer than the single
  // bit of id 0, so the data behind it moves by exactly one byte. The second call must change
  // nothing more. A PPS whose own id still has the one-bit code is left as it is, and so is a unit
  // that ends before the id.
  const auto withSps16 = [](auto unit) {
    unit.setSPSNumber(1);
    unit.setSPSNumber(1);
    return toHex(unit.payload);
  };
  EXPECT_EQ(withSps16(parse<h264::spsUnit>(fromHex("6742c01e95"))), "6742c01e0895");
  EXPECT_EQ(withSps16(parse<h264::spsUnit>(fromHex("6742c0"))), "6742c0");
  EXPECT_EQ(withSps16(parse<h264::ppsUnit>(fromHex("6808ce3c80"))), "6808844e3c80");
  EXPECT_EQ(withSps16(parse<h264::ppsUnit>(fromHex("68ce3c80"))), "68ce3c80");

  const std::pair<const char *, const char *> slices[] = {{"419a", "419822"}, {"658884", "65880884"}, {"6588", "6588"}};
  for (const auto &[before, after] : slices) {
    auto slice = parse<h264::codedSliceUnit>(fromHex(before));
    slice.setPPSNumber(1);
    EXPECT_EQ(toHex(slice.payload), after);
  }
}

TEST(H264Units, FactoriesCutBuffersAndFiles) {
  const std::string annexB = fromHex("00000001 09f0 000001 68ce3c80 00000001 65888400ff");
  // In a buffer a unit counts as whole only once the next start code is seen, so the last one is
  // held back. In a file the end closes it.
  EXPECT_THAT(cutBuffer(annexB, true), ElementsAre("09f0", "68ce3c80"));
  EXPECT_THAT(cutFile(annexB, true), ElementsAre("09f0", "68ce3c80", "65888400ff"));
  EXPECT_THAT(cutBuffer(fromHex("000002 09f0 000001 09"), true), ElementsAre());
  EXPECT_THAT(cutFile(fromHex("00000001") + std::string(2 << 20, 'x'), true), ElementsAre());

  // The last length, 0xfffffffe, would wrap to 2 if the four prefix bytes were added in 32 bits.
  // Just one byte follows it.
  const std::string prefixed = fromHex("00000002 09f0 00000003 658884 fffffffe 41");
  EXPECT_THAT(cutBuffer(prefixed, false), ElementsAre("09f0", "658884"));
  EXPECT_THAT(cutFile(prefixed, false), ElementsAre("09f0", "658884"));
}

TEST(H264Units, Listings) {
  const std::string misp = "06 05 1c 4d4953506d6963726f73656374696d65 ";
  // SEI types add up over ff bytes, so ff01 is 255 + 1 = 256. In the time messages an ff after
  // each two bytes is filler: 0000ff0014fff80dffcd41 holds 0x14f80dcd41 = 90061000001
  // microseconds, shown as a duration, while 10^15 is shown as a date. The SPS id 40 is above the
  // limit of 31, yet the listing goes on behind it.
  const std::pair<std::string, std::string> cases[] = {
      {"0cffff", "Nal unit of type 12 [Filler Data], 3 bytes long\n"},
      {"658884", "Nal unit of type 5 [Coded Slice] , 3 bytes long\n  first_mb_in_slice: 0\n"
                 "  slice_type 7:  I - Intra slice (no external references)\n  pic_parameter_set_id: 0\n"},
      {"674d0028 0530", "  seq_parameter_set_id: 40 INVALID\n  log2_max_frame_num_minus4"},
      {"06 0601c4 0101ff 80",
       "  Type 6: Recovery Point (1b)\n   Recovery frame count: 0\n   Exact match: 1\n   Broken link: 0\n"
       "   Changing Slice Group: 0\n  Type 1: Picture timing (unimplemented), 1 bytes long\n"},
      {"06 ff0109 aa80", "  Message of type 256, 9 bytes long\n    !!payload overflows packet!!\n"},
      {"06 0502 aabb 80", "  Message of type 5, 2 bytes long\n"},
      {"06 0512 0102030405060708090a0b0c0d0e0f10 0abc 80",
       "   UUID: 0102030405060708090a0b0c0d0e0f10\n   Payload: 0abc\n"},
      {misp + "60 0000ff0014fff80dffcd41 80",
       "   Status: LockedDiscontinuity Reverse\n   Time: 90061000001 (1d 1h 1m 1s 1us)\n"},
      {misp + "80 0003ff8d7effa4c6ff8000 80",
       "   Status: Flywheel\n   Time: 1000000000000000 (2001-09-09T01:46:40.000Z)\n"},
  };
  // The added start code closes the unit; without it the factory would not hand the unit out, and
  // the result is dereferenced below.
  for (const auto &[hex, text] : cases) {
    const std::string buffer = fromHex(hex + "000001");
    size_t offset = 0;
    EXPECT_THAT(listingOf(*h264::nalFactory(buffer.data(), buffer.size(), offset, true)), HasSubstr(text));
  }
}
