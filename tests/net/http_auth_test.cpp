#include "net/http_auth.h"

#include <gmock/gmock.h>

#include <thread>

namespace {

using testing::HasSubstr;

std::string answer(const std::string &challenge, const std::string &url = "/dir/index.html",
                   const std::string &user = "Mufasa", const std::string &pass = "Circle Of Life") {
  return HTTP::answerChallenge(challenge, {user, pass, "GET", url, "0a4f113b"}).value_or("none");
}

TEST(HttpAuth, AnswersTheExamplesOfRfc2617AndCountsPerThread) {
  EXPECT_EQ(answer("BASIC realm=\"WallyWorld\"", "/", "Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

  const std::string challenge = R"(Digest realm="testrealm@host.com", qop="auth,auth-int", )"
                                R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c", algorithm="MD5")";
  const auto answerTwice = [&] {
    EXPECT_EQ(answer(challenge),
              R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
              R"(uri="/dir/index.html", response="6629fae49393a05397450978507c4ef1", algorithm=MD5, )"
              R"(cnonce="0a4f113b", opaque="5ccc069c", qop=auth, nc=00000001)");
    EXPECT_THAT(answer(challenge), testing::EndsWith("nc=00000002"));
  };
  std::thread(answerTwice).join();
  std::thread(answerTwice).join();
}

TEST(HttpAuth, WithoutQopOnlyTheNonceIsAnswered) {
  EXPECT_EQ(answer(R"(digest realm="testrealm@host.com", nonce=dcd98b7102dd2f0e8b11d0f600bfb0c093)",
                   "http://host/dir/index.html?x=1", "Mufasa", "CircleOfLife"),
            R"(Digest username="Mufasa", realm="testrealm@host.com", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", )"
            R"(uri="/dir/index.html", response="1949323746fe6a43ef61f9606e7febea")");
  for (const std::string whole : {"rtsp://host/live?x=1", "/dir/file?x=1", "/fetch?from=http://other/a"})
    EXPECT_THAT(answer("Digest nonce=n", whole), HasSubstr("uri=\"" + whole + '"'));
}

TEST(HttpAuth, ValuesCannotBreakOutOfTheirQuotes) {
  EXPECT_THAT(answer(R"(Digest realm="a\"b", nonce=n)", "/", R"(me", uri="\)"),
              HasSubstr(R"(username="me\", uri=\"\\", realm="a\"b", nonce="n")"));
}

TEST(HttpAuth, RefusesWhatItCannotAnswer) {
  for (const char *challenge : {"Basic", "Bearer realm=x", "Digest nonce=n, algorithm=SHA-256"})
    EXPECT_EQ(answer(challenge), "none") << challenge;
  EXPECT_EQ(answer("Basic realm=x", "/", "user", ""), "none");
  EXPECT_EQ(answer("Basic realm=x", "/", "", "pass"), "none");
}

} // namespace
