#include "common/text.h"
#include "upnp/time_text.h"
#include "upnp/xml.h"
#include "window/controls.h"

#include <gtest/gtest.h>

namespace Renda {
namespace {

TEST(XMLText, TakesTheTextDirectlyInsideTheFirstElementOfThatName) {
  const std::pair<const char *, const char *> cases[] = {
      {"<r><x:a> one  two\u00A0\u3000\n</x:a><a>later</a></r>", "one  two"},
      {"\xEF\xBB\xBF\n<?xml version='1.0'?><a>&lt;&#x41;<![CDATA[&]]></a>", "<A&"},
      {"<a>out<a>in</a>side</a>", "outside"},
      {"<b/><a>no root</a><broken", "no root"},
      {"<r><a/><a>later</a></r>", ""},
      {"<A>other case</A>", ""},
      {"<r>&nbsp;<a>after an unknown entity</a></r>", ""},
      {"<a>cut short", ""},
      {"<a>\xFF</a>", ""},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM '/etc/passwd'>]><a>x&e;</a>", ""},
      {"", ""}};
  for (const auto &[body, text] : cases) EXPECT_EQ(upnp::XMLText(body, "a"), text) << body;
}

TEST(Redaction, HidesFromTheSchemeToTheLastAtWhateverThePasswordHolds) {
  const std::pair<const char *, const char *> cases[] = {
      {"the MRL 'http://me:a b\"c'd@h:9/f?sig=s t'. Check", "the MRL 'http://***@h:9/f?*** t'. Check"},
      {"http:/me:pw@h/", "http:/***@h/"},
      {"http:me:pw@h/", "http:***@h/"},
      {"RTSP://me:a@b@h/f ftp://h/f?x", "RTSP://***@h/f ftp://h/f?***"},
      {"http://me:a\tb\nc@h/f", "http://***@h/f"},
      {"http&#000000000000000000058;//me:pw&#x00000000000000040;x@h/f", "http&#000000000000000000058;//***@h/f"},
      {"http://me:pw%40x@h/f", "http://***@h/f"},
      {"a http://h/x, b http://me:pw@h2/y", "a http://***@h2/y"},
      {"me@h says 00:05:00 urn:schemas-upnp-org:service:AVTransport:1#Play", ""}};
  for (const auto &[text, redacted] : cases) EXPECT_EQ(redactUrls(text), *redacted ? redacted : text) << text;
}

TEST(Redaction, HidesWhatTheParserReadsInXML) {
  const std::string envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
  const std::pair<std::string, std::string> cases[] = {
      {envelope + "<CurrentURI>http://me:pw@h/f</CurrentURI>", envelope + "<CurrentURI>http://***@h/f</CurrentURI>"},
      {"<a>http:/<!-- -->/me:pw@h/f</a>", "<a>http:/<!-- -->/***@h/f</a>"},
      {"<a>http:/<?x y?>/me:pw@h/f</a>", "<a>http:/<?x y?>/***@h/f</a>"},
      {"<a>http:<![CDATA[//me:pw@h/f]]></a>", "<a>http:<![CDATA[//***@h/f]]></a>"},
      {"<a>http:/<!---->/me<!---->:p<x/>w&#64;h/f</a>", "<a>http:/<!---->/***&#64;h/f</a>"},
      {"<a>http://me:&lt;pw/&gt;@h/f</a>", "<a>http://***@h/f</a>"},
      {"<a>&lt;DIDL-Lite&gt;&lt;res&gt;http:/&lt;!-- --&gt;/me:pw@h/f&lt;/res&gt;&lt;/DIDL-Lite&gt;</a>",
       "<a>&lt;DIDL-Lite&gt;&lt;res&gt;http:/&lt;!-- --&gt;/***@h/f&lt;/res&gt;&lt;/DIDL-Lite&gt;</a>"},
      {"<res importUri=\"ftp://me:pw@h/\" size=\"1\">x</res>", "<res***>x</res>"},
      {"<a>http://me:pw@h/f</a><b>http://me:p&w@h</b>", "<a>http://***@h/f</a><b>*** [not well-formed from here]"},
      {"<!DOCTYPE a [<!ENTITY e 'http://me:pw@h/'>]><a>&e;</a>", "<! [not well-formed from here]"}};
  for (const auto &[body, redacted] : cases) EXPECT_EQ(upnp::redactedXML(body), redacted) << body;
}

TEST(Times, SeekTargetsAreCheckedForFormAndRange) {
  EXPECT_EQ(upnp::timeToSeconds("1:02:03.5").value, 3723.5);
  EXPECT_EQ(upnp::timeToSeconds("+100:0:59.999").value, 360059.999);
  for (const std::string t : {"00:60:00", "00:00:60", "-1:00:00", "0:0:nan", "0:0:inf", "9223372036854775807:00:00"})
    EXPECT_EQ(upnp::timeToSeconds(t).error.message(), "invalid time value: " + t);
  EXPECT_EQ(upnp::timeToSeconds("00:10").error.message(), "invalid time format: 00:10");
  for (const char *t : {"::", "1.5:0:0", "0: 1:0", "0:0:1s", "0:0:0:0"}) EXPECT_TRUE(upnp::timeToSeconds(t).error) << t;
}

TEST(Times, EachReaderGetsItsOwnForm) {
  using namespace std::chrono_literals;
  EXPECT_EQ(upnp::durationToTime(-0.5), "00:00:00");
  EXPECT_EQ(upnp::durationToTime(360000), "100:00:00");
  EXPECT_EQ(timeLabel(3725'900, 7200'000), "1:02:05 / 2:00:00");
  EXPECT_EQ(timeLabel(-1500, 90'000), "0:00 / 1:30");
  const std::pair<std::chrono::nanoseconds, const char *> durations[] = {
      {0s, "0s"}, {850ns, "850ns"}, {1050ns, "1.05µs"}, {3200us, "3.2ms"}, {123500ms, "2m3.5s"}, {1h + 3s, "1h0m3s"}};
  for (const auto &[duration, text] : durations) EXPECT_EQ(durationText(duration), text);
}

} // namespace
} // namespace Renda
