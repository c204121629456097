#include "connector/jwt.h"

#include "base/digest.h"
#include "base/encode.h"
#include "base/log.h"
#include "base/timing.h"
#include "ipc/page_names.h"
#include "support/log.h"
#include "support/pages.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace {

using JSON::fromString;
using JWT::JWS;
using JWT::Key;

const std::string kSecret = R"({"kty":"oct","k":"c2VjcmV0"})";
const std::string kOtherSecret = R"({"kty":"oct","k":"b3RoZXI"})";

std::string sign(const std::string &claims, const std::string &jwk = kSecret, const std::string &kid = "") {
  const std::string input = Encodings::Base64::encode(R"({"alg":"HS256","kid":")" + kid + "\"}", true) + "." +
                            Encodings::Base64::encode(claims, true);
  return input + "." + Secure::digest_hmac(input, fromString(jwk), Secure::SHA256);
}

TEST(Jwt, VerifiesEveryAlgorithmAsPyJwtSignsIt) {
  const auto lines = Testing::split(Testing::outputOf(Testing::python(R"(
import json, jwt, os
from cryptography.hazmat.primitives.asymmetric import ec, rsa
def text(number, size): return jwt.utils.base64url_encode(number.to_bytes(size, 'big')).decode()
pair = rsa.generate_private_key(65537, 2048)
for bits, curve in (256, ec.SECP256R1()), (384, ec.SECP384R1()), (512, ec.SECP521R1()):
    secret, point, size = os.urandom(64), ec.generate_private_key(curve), (curve.key_size + 7) // 8
    public = point.public_key().public_numbers()
    modulus = dict(kty='RSA', n=text(pair.public_key().public_numbers().n, 256), e='AQAB')
    for letters, key, jwk in [('HS', secret, dict(kty='oct', k=jwt.utils.base64url_encode(secret).decode())),
                              ('RS', pair, modulus), ('PS', pair, modulus),
                              ('ES', point, dict(kty='EC', crv=curve.name, x=text(public.x, size), y=text(public.y, size)))]:
        print(jwt.encode({'sub': 'show'}, key, f'{letters}{bits}'), json.dumps(jwk), sep='\t')
)")));
  ASSERT_EQ(lines.size(), 12u);

  for (const std::string &line : lines) {
    const auto fields = Testing::split(line, '\t');
    const std::string token = fields[0], signature = token.substr(token.rfind('.') + 1);
    const std::string head = token.substr(0, token.find('.')), input = token.substr(0, token.rfind('.'));
    const Key key(fromString(fields[1]));
    SCOPED_TRACE(Encodings::Base64::decode(head));

    const std::string log = Testing::fullLogOf([&] {
      EXPECT_TRUE(JWS(token).validateSignature(key));
      EXPECT_FALSE(JWS(head + ".e30." + signature).validateSignature(key));
      EXPECT_FALSE(JWS(token.substr(0, token.size() - 2)).validateSignature(key));
      EXPECT_FALSE(JWS(token + "AAAA").validateSignature(key));
      EXPECT_FALSE(JWS(sign("{}", "{}")).validateSignature(key));
      for (const char *alg : {"none", "", "H", "HS", "ES2560"}) EXPECT_FALSE(JWS::verify(input, key, signature, alg));
    });
    EXPECT_THAT(log, testing::Not(testing::HasSubstr(signature.substr(0, 20))));
  }
}

TEST(Jwt, OnlyARealSecretVerifiesAnHmac) {
  for (const char *jwk : {R"({"kty":"oct"})", R"({"kty":"oct","k":""})", R"({"kty":"oct","k":"!"})",
                          R"({"kty":"RSA","k":"c2VjcmV0"})", R"({"k":"c2VjcmV0"})"}) {
    const std::string token = sign("{}", jwk);
    const size_t dot = token.rfind('.');
    EXPECT_FALSE(JWS::verify(token.substr(0, dot), fromString(jwk), token.substr(dot + 1), "HS256")) << jwk;
  }
}

TEST(Jwt, TellsTokensFromOtherText) {
  for (const char *text : {"..", "a-_.B.9"}) EXPECT_TRUE(JWT::isJWS(text)) << text;
  for (const char *text : {"", "a.b", "a.b.c.", "a+b.c.d", "a/b.c.d"}) EXPECT_FALSE(JWT::isJWS(text)) << text;
  for (const char *text : {"", "a.b", "movie.part.mp4", "e30.e30.c2ln"}) EXPECT_FALSE(JWS(text, true)) << text;
  EXPECT_FALSE(JWS(sign("{}") + "="));
  EXPECT_TRUE(JWS(sign(R"({"sub":"a*c"})")).hasWildcard());
  EXPECT_FALSE(JWS(sign(R"({"sub":"abc"})")).hasWildcard());
}

TEST(Jwt, ChecksTimesSubjectAndAddress) {
  const std::string client = Testing::fromHex("00000000 00000000 0000ffff c0a80107");
  const std::string soon = std::to_string(Util::epoch() + 3600), now = std::to_string(Util::epoch());
  const std::pair<std::string, bool> cases[] = {{"", true},
                                                {"\"nbf\":" + now + ",\"exp\":" + soon, true},
                                                {"\"nbf\":" + soon, false},
                                                {R"("nbf":-1)", true},
                                                {R"("exp":1000)", false},
                                                {R"("exp":-1)", false},
                                                {R"("sub":"sh*")", true},
                                                {R"("sub":"other")", false},
                                                {R"("ipa":"192.168.1.0/24")", true},
                                                {R"("ipa":"10.0.0.0/8")", false}};
  for (const auto &[claims, valid] : cases)
    EXPECT_EQ(JWS(sign("{" + claims + "}")).checkClaims("show", client), valid) << claims;
  EXPECT_TRUE(JWS(sign(R"({"sub":"other"})")).checkClaims("", client));
  EXPECT_FALSE(JWS("..").checkClaims("", client));
}

TEST(Jwt, ASubjectMustLieWhollyWithinTheKeysPattern) {
  const struct {
    const char *pattern;
    std::vector<const char *> inside, outside;
  } cases[] = {{"*", {"", "*", "abc", "#tag"}, {}},
               {"abc", {"abc"}, {"", "*", "ab*", "abcd"}},
               {"abc*", {"abc", "abcd", "abc*", "abcd*e", "abc+"}, {"", "*", "ab", "ab*", "*abc"}},
               {"ab*ba", {"abba", "abc*cba"}, {"aba", "ab*", "ab*a", "abba*"}},
               {"*s", {"news", "*ws"}, {"#sports", "news+", "secret?s"}}};
  for (const auto &[pattern, inside, outside] : cases) {
    for (const char *subject : inside)
      EXPECT_TRUE(JWT::equalsWithWildcard(subject, pattern)) << subject << " " << pattern;
    for (const char *subject : outside)
      EXPECT_FALSE(JWT::equalsWithWildcard(subject, pattern)) << subject << " " << pattern;
  }
}

TEST(Jwt, AKeyKeepsTheMembersOfItsTypeAndItsOptions) {
  const auto jwk = fromString(R"({"kty":"oct","kid":"one","k":"AA","n":"AA","extra":1})");
  EXPECT_EQ(Key(jwk, fromString(R"({"stream":["a",5,"b*"],"admin":true,"output":0})")).toString(true),
            R"([{"k":"AA","kid":"one","kty":"oct"},{"input":true,"output":true,"admin":true,"stream":["a","b*"]}])");
  const Key viewer(jwk, fromString(R"({"input":false})"));
  EXPECT_EQ(viewer.getPerms(), JWT::kOutput);
  EXPECT_EQ(viewer.getStream(), R"(["*"])");
  EXPECT_FALSE(Key(fromString(R"({"k":"AA"})")));
}

TEST(Jwt, FindsItsKeyInTheKeyPage) {
  const auto valid = [](const char *subject, const std::string &jwk, const char *kid, uint8_t perms = 0) {
    return JWS(sign("{\"sub\":" + JSON::string_escape(subject) + "}", jwk, kid), perms, false).validateSignature();
  };
  EXPECT_FALSE(valid("show", kSecret, "shows") || valid("show", kSecret, ""));

  const std::string withdrawn = R"({"kty":"oct","k":"b2xk"})";
  const auto record = [](const char *kid, const std::string &jwk, const char *stream, uint8_t perms) {
    JSON::Value fields;
    fields["kid"] = kid, fields["kty"] = "oct", fields["key"] = jwk, fields["stream"] = stream, fields["perms"] = perms;
    return fields;
  };
  const auto page =
      Testing::publishRecords(IPC::PageName::webKeys, {record("old", withdrawn, "", JWT::kOutput),
                                                       record("shows", kSecret, R"("show*")", JWT::kOutput),
                                                       record("pushes", kOtherSecret, R"(["a","b"])", JWT::kInput)});
  Util::RelAccX(page.mapped).deleteRecords(1);

  for (const char *kid : {"shows", "", "unknown"}) {
    EXPECT_TRUE(valid("show1", kSecret, kid, JWT::kOutput)) << kid;
    EXPECT_FALSE(valid("show1", kSecret, kid, JWT::kInput)) << kid;
    EXPECT_FALSE(valid("*", kSecret, kid)) << kid;
  }
  EXPECT_TRUE(valid("b", kOtherSecret, "", JWT::kInput));
  EXPECT_FALSE(valid("b", kOtherSecret, "shows"));
  EXPECT_FALSE(valid("show", withdrawn, "old"));
}

} // namespace
