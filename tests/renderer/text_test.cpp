/*
 * Checks with tables of input and expected output how text is taken from XML, how secrets are kept
 * out of text that is shown, and how times are read and printed. In the redaction tables an empty
 * expected text means that the input must come back unchanged. These tests go from plain URLs to
 * locations quoted without a scheme, then to header values, and last to XML, where markup or
 * escapes may split a URL.
 */
#include "common/text.h"
#include "httpserver/message.h"
#include "upnp/time_text.h"
#include "upnp/xml.h"
#include "window/controls.h"

#include <gtest/gtest.h>

namespace Renda {
namespace {

// A prefix is ignored but letter case is not, and only the first match counts, even if it is
// empty. Text of child elements is left out, and Unicode spaces at the ends are trimmed. Input
// that breaks after the element has closed still gives its text, while a break inside it, or an
// unknown entity before it, gives an empty string.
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

// User information runs to the last "@" before the host, so a password may hold spaces, quotes,
// line breaks or another "@": `me:a@b@h` becomes `***@h`. It is also found when slashes are
// missing after the scheme, or when the colon or the "@" is a character reference. An "@" that
// first turns up in the query does not count; there the query itself is hidden.
TEST(Redaction, HidesAURLsOwnUserInformationWhateverThePasswordHoldsAndAllThatFollowsAQuestion) {
  const std::pair<const char *, const char *> cases[] = {
      {"the MRL 'http://me:a b\"c'd@h:9/f?sig=s t'. Check", "the MRL 'http://***@h:9/f?*** t'. Check"},
      {"http:/me:pw@h/", "http:/***@h/"},
      {"http:me:pw@h/", "http:***@h/"},
      {"RTSP://me:a@b@h/f ftp://h/f?x", "RTSP://***@h/f ftp://h/f?***"},
      {"http://me:a\tb\nc@h/f", "http://***@h/f"},
      {"http&#000000000000000000058;//me:pw&#x00000000000000040;x@h/f", "http&#000000000000000000058;//***@h/f"},
      {"http://me:pw%40x@h/f", "http://***@h/f"},
      {"a http://h/x, b http://me:pw@h2/y", "a http://h/x, b http://***@h2/y"},
      {"me@h says 00:05:00 urn:schemas-upnp-org:service:AVTransport:1#Play", ""},
      {"http://h/a.mp4?email=me@example.com&token=S", "http://h/a.mp4?***"},
      {"http://h/a.mp4?email=me%40example.com&token=S", "http://h/a.mp4?***"},
      {"http://h/a.mp4?token=S&email=me@example.com", "http://h/a.mp4?***"},
      {"https://b.s3.amazonaws.com/k.mp4?X-Amz-Credential=AKIA%2F20260101%2Fus-east-1%2Fs3%2Faws4_request&"
       "X-Amz-Date=20260101T000000Z&user=me@example.com&X-Amz-Signature=S",
       "https://b.s3.amazonaws.com/k.mp4?***"},
      {"http://u:pw@h/x.mp4?e=a@b&sig=S", "http://***@h/x.mp4?***"},
      {"'http://me:a/b?c#d@h:9/f?e=a@b&sig=S'.", "'http://***@h:9/f?***"},
      {"http://h/a.mp4#access_token=S&user=me@example.com", "http://h/a.mp4#***"},
      {"http://h/a;jsessionid=S/b.mp4;v=S?#", "http://h/a;***/b.mp4;***?***"},
      {"http://192.168.1.5/f.mp4 for user@example.com", ""},
      {"http://me:p?a=b@h/f http://me:p/q@h/f http://h:80/f http://[::1]:9/f",
       "http://me:***?*** http://***@h/f http://h:80/f http://[::1]:9/f"},
      {"tel:+1;ext=2 http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01#x", ""},
      // libVLC quotes an smb location without its scheme, whatever the user's name.
      {"open failed for '1234:S@127.0.0.1/share/a.mp4' (Connection refused)",
       "open failed for '1234:***@127.0.0.1/share/a.mp4' (Connection refused)"},
      {"':S@h/s/a.mp4' 'nas01$:S@h/s' 'me!:S@h/s' 'me_:S t@h/s' 'me~:S@h/s' 'D;1:S@h'",
       "':***@h/s/a.mp4' 'nas01$:***@h/s' 'me!:***@h/s' 'me_:***@h/s' 'me~:***@h/s' 'D;1:***@h'"},
      {"'1234:S/T@h/s/a.mp4?token=S' (Connection refused)", "'1234:***@h/s/a.mp4?*** (Connection refused)"},
      {"'me:S@h/s/a.mp4?token=S'", "'me:***@h/s/a.mp4?***"},
      {"at 12:05, 00:05:00 of http://h:80/f.mp4 for me@h", ""},
      // A query runs to the end of its word, past what a controller may put in a signature.
      {"http://h/f?sig=a\"b<c\td e 'http://h/f?sig=a\"b'. Check", "http://h/f?*** e 'http://h/f?*** Check"},
      {"<res>http://h/f?sig=S</res>", "<res>http://h/f?***</res>"},
      // Nor do a ">", a line break or a "</" that begins no end tag.
      {"MRL 'http://h/f?sig=a>S'. Check", "MRL 'http://h/f?*** Check"},
      {"MRL 'http://h/f?sig=a\nS\r\nT'. Check", "MRL 'http://h/f?*** Check"},
      {"MRL 'http://h/f\n>g?sig=S'. Check http://h/f\nhttp://me:pw@h/g",
       "MRL 'http://h/f\n>g?*** Check http://h/f\nhttp://***@h/g"},
      {"'http://h/f#t=a>S' 'http://h/f?s=a</S' <b>http://h/f?s=S</b >",
       "'http://h/f#*** 'http://h/f?*** <b>http://h/f?***</b >"}};
  for (const auto &[text, redacted] : cases) EXPECT_EQ(redactUrls(text), *redacted ? redacted : text) << text;
}

TEST(Redaction, ReadsALocationThatLibVLCQuotesWithoutItsSchemeAsAURL) {
  const std::pair<const char *, const char *> cases[] = {
      {"open failed for 'TOKEN@127.0.0.1/share/a.mp4' (Connection refused)",
       "open failed for '***@127.0.0.1/share/a.mp4' (Connection refused)"},
      {"open failed for 'nas/share/a.mp4?token=S' (Permission denied)",
       "open failed for 'nas/share/a.mp4?*** (Permission denied)"},
      {"open failed for 'nas/s/a.mp4?sig=S&X-Amz-Signature=S' (x)", "open failed for 'nas/s/a.mp4?*** (x)"},
      {"open failed for 'me:S\n\'T@nas/s/a.mp4?e=a>S' (x)", "open failed for '***@nas/s/a.mp4?*** (x)"},
      {"open failed for 'nas/s/a;v=S/a.mp4#S' (x)", "open failed for 'nas/s/a;***/a.mp4#*** (x)"},
      {"open failed for 'nas/share/a.mp4' (No such file or directory)", ""},
      {"read failed (Connection reset by peer) at http://me:S@h/",
       "read failed (Connection reset by peer) at http://***@h/"},
      {"'", ""}};
  for (const auto &[text, redacted] : cases)
    EXPECT_EQ(redactQuotedLocation(text, "smb"), *redacted ? redacted : text) << text;
}

TEST(Redaction, ShowsTheValuesOnlyOfHeadersKnownToBeHarmless) {
  httpserver::Request request;
  // Names must match in full to be shown, so "Accepts" is masked although "Accept" is not. A
  // header that is not known is masked by default.
  for (const char *name :
       {"X-Jwt", "X-Session-Id", "X-Sig", "X-Pass", "X-Bearer", "X-CSRF", "Authorization", "Proxy-Authorization",
        "cookie", "X-Amz-Signature", "SID", "Callback", "Referer", "X-Forwarded-For", "Accepts"})
    request.headers.emplace_back(name, "S");
  request.headers.insert(request.headers.end(), {{"Content-Type", "text/xml"},
                                                 {"content-length", "10"},
                                                 {"Range", "bytes=0-"},
                                                 {"Accept", "*/*"},
                                                 {"Accept", "text/xml"},
                                                 {"Date", "Wed, 30 Dec 2026 10:00:00 GMT"},
                                                 {"SOAPACTION", "\"urn:a#Play\""},
                                                 {"User-Agent", "cp/1"},
                                                 {"Host", "192.0.2.1:8200"}});
  // Values of a repeated header are gathered in order of arrival, as with the two Accept lines.
  // Names keep their spelling and are sorted by byte, which puts "content-length" and "cookie"
  // after all the capitals.
  EXPECT_EQ(request.headersText(),
            "map[Accept:[*/* text/xml] Accepts:[***] Authorization:[***] Callback:[***] Content-Type:[text/xml] "
            "Date:[Wed, 30 Dec 2026 10:00:00 GMT] Host:[192.0.2.1:8200] Proxy-Authorization:[***] Range:[bytes=0-] "
            "Referer:[***] SID:[***] SOAPACTION:[\"urn:a#Play\"] User-Agent:[cp/1] X-Amz-Signature:[***] "
            "X-Bearer:[***] X-CSRF:[***] X-Forwarded-For:[***] X-Jwt:[***] X-Pass:[***] X-Session-Id:[***] "
            "X-Sig:[***] content-length:[10] cookie:[***]]");
}

// URLs are sought in the text as the parser reads it but blanked in the raw document, so a
// comment, CDATA section or empty element in the middle of a URL does not hide it. Markup within
// the secret goes with it; markup before it stays. Escaped XML inside an element, such as
// DIDL-Lite, is searched in the same way.
TEST(Redaction, HidesWhatTheParserReadsInXML) {
  // The elements are never closed, yet the expected output has no note about it: input that merely
  // stops early is not reported as ill-formed. The namespace declaration must survive, whereas the
  // attributes of `res` below are replaced as a whole.
  const std::string envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
  // Where the parser gives up, as at a bare ampersand or a DOCTYPE, the rest is replaced by a
  // note. The result is for reading, not for parsing: a hidden query can swallow the characters
  // that close a comment or an instruction.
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
      {"<!DOCTYPE a [<!ENTITY e 'http://me:pw@h/'>]><a>&e;</a>", "<! [not well-formed from here]"},
      {"<a>x</a><!-- http://me:pw@h/f?sig=s --><!-- ftp://me:p w@h/f -->",
       "<a>x</a><!-- http://***@h/f?*** --><!-- ftp://***@h/f -->"},
      {"<?x http://me:pw@h/f#access_token=s?><a/>", "<?x http://***@h/f#***><a/>"},
      {"<a/><!-- http://h/f?sig=a\nS --><!-- http://h/f?sig=a>S&#10;S\n--><b>x</b><!-- http://h/f\n>g?sig=S -->",
       "<a/><!-- http://h/f?*** --><!-- http://h/f?***><b>x</b><!-- http://h/f\n>g?*** -->"},
      {"<res a=\"&lt;!-- http://me:pw@h/ --&gt;\">x</res>", "<res***>x</res>"},
      {"<a>&lt;!DOCTYPE a [&lt;!ENTITY e 'http://me:pw@h/'&gt;]&gt;&lt;b&gt;&amp;e;&lt;/b&gt;</a>",
       "<a>&lt;!DOCTYPE a [&lt;!ENTITY e 'http://***@h/'&gt;]&gt;&lt;b&gt;&amp;e;&lt;/b&gt;</a>"},
      {"<a>&lt;b&gt;x&lt;/b&gt;&lt;!-- http://me:pw@h/ --&gt;</a>",
       "<a>&lt;b&gt;x&lt;/b&gt;&lt;!-- http://***@h/ --&gt;</a>"},
      {"<a>http://u:pw<i>@</i>h/f</a><b>http://h/f;jsessionid=s</b>", "<a>http://***/f</a><b>http://h/f;***</b>"},
      {"<a>http://h/f.mp4</a><b>me@example.com</b><c>2026-01-01T10:00:00</c><d>me@example.com/x</d>", ""}};
  for (const auto &[body, redacted] : cases)
    EXPECT_EQ(upnp::redactedXML(body), redacted.empty() ? body : redacted) << body;
}

// A fraction is allowed in the seconds but not in the hours: 1:02:03.5 is 3600 + 120 + 3.5. Hours
// may have more than two digits.
TEST(Times, SeekTargetsAreCheckedForFormAndRange) {
  EXPECT_EQ(upnp::timeToSeconds("1:02:03.5").value, 3723.5);
  EXPECT_EQ(upnp::timeToSeconds("+100:0:59.999").value, 360059.999);
  // These have the right three fields, so the complaint is about the value. "nan" and "inf" would
  // pass as floating-point numbers, and the last count of hours is the largest signed 64-bit
  // integer, which overflows when turned into seconds.
  for (const std::string t : {"00:60:00", "00:00:60", "-1:00:00", "0:0:nan", "0:0:inf", "9223372036854775807:00:00"})
    EXPECT_EQ(upnp::timeToSeconds(t).error.message(), "invalid time value: " + t);
  EXPECT_EQ(upnp::timeToSeconds("00:10").error.message(), "invalid time format: 00:10");
  for (const char *t : {"::", "1.5:0:0", "0: 1:0", "0:0:1s", "0:0:0:0"}) EXPECT_TRUE(upnp::timeToSeconds(t).error) << t;
}

TEST(Times, EachReaderGetsItsOwnForm) {
  using namespace std::chrono_literals;
  EXPECT_EQ(upnp::durationToTime(-0.5), "00:00:00");
  EXPECT_EQ(upnp::durationToTime(360000), "100:00:00");
  // The arguments are milliseconds, cut down to whole seconds: 3725'900 is 1 h 2 min 5.9 s. Below
  // an hour the hour field disappears, and a negative position shows as zero.
  EXPECT_EQ(timeLabel(3725'900, 7200'000), "1:02:05 / 2:00:00");
  EXPECT_EQ(timeLabel(-1500, 90'000), "0:00 / 1:30");
  // A zero unit between two others stays, as in 1h0m3s; below a second, one unit is used with a
  // fraction.
  const std::pair<std::chrono::nanoseconds, const char *> durations[] = {
      {0s, "0s"}, {850ns, "850ns"}, {1050ns, "1.05µs"}, {3200us, "3.2ms"}, {123500ms, "2m3.5s"}, {1h + 3s, "1h0m3s"}};
  for (const auto &[duration, text] : durations) EXPECT_EQ(durationText(duration), text);
}

} // namespace
} // namespace Renda
