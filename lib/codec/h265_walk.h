// One walk over the syntax of an H.265 VPS or SPS, which keeps what the server needs and can list
// the elements as it passes them. Internal to the codec units.
#pragma once

#include "base/bitstream.h"
#include "codec/h265.h"

#include <optional>
#include <string>
#include <vector>

namespace h265 {

/// What a walk has found.
struct SetSummary {
  metaInfo meta;
  uint32_t maxSubLayersMinus1 = 0;
  bool temporalIdNested = false;
  uint64_t chromaFormat = 0;
  uint64_t bitDepthLumaMinus8 = 0;
  uint64_t bitDepthChromaMinus8 = 0;
  std::optional<uint64_t> minSpatialSegmentation;
};

/// The number of pictures in each short-term reference set that has been passed.
using RefSetSizes = std::vector<uint64_t>;

/// A count beyond the standard's limits ends the walk: nothing after it is read.
class Walk {
public:
  /// With an `indent`, the walk fills `listing`.
  explicit Walk(Utils::bitstream &source, std::optional<size_t> indent = std::nullopt) : bits(source), depth(indent) {}

  /// What one of the next two finds in a unit without emulation prevention.
  static SetSummary summarise(const std::string &unit, void (Walk::*parameterSet)());

  /// These two start at the NAL unit header.
  void videoParameterSet();
  void sequenceParameterSet();

  void profileTierLevel(uint32_t maxSubLayersMinus1);
  void scalingListData();
  void shortTermRefPicSet(uint64_t index, size_t setCount, RefSetSizes &sizes);
  void vuiAspectRatio();
  /// True when there was timing information.
  bool vuiUpToTiming();

  SetSummary found;
  std::string listing;

private:
  /// The name of a syntax element, with its subscripts.
  struct Element {
    Element(const char *text, std::optional<uint64_t> first = {}, std::optional<uint64_t> second = {})
        : name(text), subscripts{first, second} {}
    const char *name;
    std::optional<uint64_t> subscripts[2];
  };

  uint64_t u(const Element &element, size_t width);
  uint64_t ue(const Element &element);
  bool flag(const Element &element) { return u(element, 1); }
  uint64_t hex(const Element &element, size_t width, const char *prefix = "");
  void skipCodes(uint64_t count);
  /// The count if it is within the limit; otherwise 0, and the walk is at the end of the data.
  uint64_t limited(uint64_t count, uint64_t limit);
  void list(const Element &element, const std::string &value);
  void heading(const std::string &text);
  /// Lists what `walk` reads one level deeper.
  void nested(auto walk);

  void generalProfile();
  void subLayerProfile(uint32_t layer);
  void subLayerOrdering(const char *const (&names)[4]);
  void pictureFormat();
  void codingTools();
  void referencePictures(uint64_t pocBits);
  uint64_t predictedRefPicSet(uint64_t index, size_t setCount, const RefSetSizes &sizes);
  uint64_t codedRefPicSet();
  void wholeVui();
  void hrdParameters();

  Utils::bitstream &bits;
  std::optional<size_t> depth;
};

} // namespace h265
