/*
 * Turns short field lists into NAL units, cuts Annex B streams into units, and wraps ffmpeg and
 * ffprobe as the reference for the parsers under test. An Encoded clip is written once by its
 * constructor; its other methods only read that file. Its traced headers go to compareWithTrace()
 * together with a parser's listing.
 */
#include "bitstreams.h"

#include "base/bitstream.h"
#include "codec/nal.h"

#include <gtest/gtest.h>
#include <set>

namespace Testing {

std::string nalOf(const std::string &fields) {
  Utils::bitWriter bits;
  for (const std::string &field : split(fields, ' ')) {
    const size_t equals = field.find('=');
    if (field[0] == 'e') {
      bits.appendUExpGolomb(std::stoull(field.substr(1)));
    } else if (field[0] == 's') {
      bits.appendExpGolomb(std::stoll(field.substr(1)));
    } else if (equals != field.npos) {
      // stoul stops at the equals sign and so gives the width; base 0 lets the value be decimal or
      // 0x hexadecimal.
      bits.append(std::stoull(field.substr(equals + 1), nullptr, 0), std::stoul(field));
    } else {
      bits.append(std::stoull(field, nullptr, 2), field.size());
    }
  }
  return nalu::addEmulationPrevention(bits.str());
}

std::vector<std::string> splitAnnexB(const std::string &stream) {
  const std::string startCode = fromHex("000001");
  std::vector<std::string> units;
  for (size_t at = stream.find(startCode); at != stream.npos;) {
    const size_t start = at + startCode.size();
    at = stream.find(startCode, start);
    const std::string unit = stream.substr(start, at - start);
    // The first zero of a four-byte start code ends up on the unit before it: 09f0 00000001 is
    // first cut as 09f000. A NAL unit may not end in a zero byte, so trimming loses nothing.
    units.push_back(unit.substr(0, unit.find_last_not_of('\0') + 1));
  }
  return units;
}

Encoded::Encoded(const std::string &options, const std::string &picture) {
  ffmpeg("-f lavfi -i testsrc2=" + picture + " -frames:v 6 " + options, {path_});
}

std::string Encoded::probe(const std::string &property) const {
  return split(ffprobe("-of default=nw=1:nk=1 -show_entries stream=" + property, {path_})).at(0);
}

double Encoded::frameRate() const {
  const auto fraction = split(probe("r_frame_rate"), '/');
  return std::stod(fraction.at(0)) / std::stod(fraction.at(1));
}

std::map<std::string, std::string> Encoded::tracedHeaders() const {
  std::map<std::string, std::string> elements;
  const Outcome traced =
      run({"ffmpeg", "-i", path_, "-c", "copy", "-bsf:v", "trace_headers", "-frames:v", "1", "-f", "null", "-"});
  for (const std::string &line : split(traced.errors)) {
    const auto words = split(line, ' ');
    // A traced element splits into the three words of the log prefix, then position, name, bits,
    // equals sign and value. emplace keeps the first value of a repeated name.
    if (words.size() == 8 && words[6] == "=") elements.emplace(words[4], words[7]);
  }
  return elements;
}

size_t compareWithTrace(const std::string &listing, const std::map<std::string, std::string> &trace) {
  std::set<std::string> compared;
  for (const std::string &line : split(listing)) {
    const auto words = split(line, ' ');
    if (words.size() != 2 || words[1].find_first_not_of("-0123456789") != line.npos) continue;
    const auto traced = trace.find(words[0].substr(0, words[0].size() - 1));
    // Later lines of the same name are skipped, because the trace holds just the first value of
    // each.
    if (traced == trace.end() || !compared.insert(traced->first).second) continue;
    EXPECT_EQ(words[1], traced->second) << traced->first;
  }
  return compared.size();
}

} // namespace Testing
