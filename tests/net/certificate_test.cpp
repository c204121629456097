#include "net/certificate.h"

#include "support/network.h"

#include <gmock/gmock.h>
#include <mbedtls/x509_crt.h>

namespace {

TEST(Certificate, GeneratesOneThatAnotherLibraryAccepts) {
  Certificate ours;
  EXPECT_EQ(ours.init("", "Lumora", "player"), -1);
  EXPECT_EQ(ours.init("NL", "", "player"), -2);
  EXPECT_EQ(ours.init("NL", "Lumora", ""), -3);
  ASSERT_EQ(ours.init("NL", "Lumora", "player"), 0);

  const std::string report =
      Testing::outputOf(Testing::python(R"(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding
c = x509.load_der_x509_certificate(sys.stdin.buffer.read())
c.public_key().verify(c.signature, c.tbs_certificate_bytes, padding.PKCS1v15(), hashes.SHA256())
assert c.issuer == c.subject and 56 < c.serial_number.bit_length() <= 64
assert abs(c.not_valid_before - datetime.datetime.utcnow()).total_seconds() < 300
assert len(c.extensions) == 3 and not c.extensions.get_extension_for_class(x509.BasicConstraints).value.ca
print(*[part.rfc4514_string() for part in c.subject], c.public_key().key_size, c.not_valid_after - c.not_valid_before,
      c.fingerprint(hashes.SHA256()).hex(':').upper(), end='')
)"),
                        {.input = std::string(ours.cert.raw.p, ours.cert.raw.p + ours.cert.raw.len)});
  EXPECT_EQ(report, "C=NL O=Lumora CN=player 2048 365 days, 0:00:00 " + ours.getFingerprintSha256());
}

TEST(Certificate, LoadsFiles) {
  const Testing::TempDir folder;
  const auto files = Testing::makeCertificate(folder);
  Certificate ours;
  EXPECT_TRUE(ours.loadCert("") && ours.loadKey(""));
  EXPECT_FALSE(ours.loadCert(files.key));
  EXPECT_FALSE(ours.loadKey(folder / "missing"));
  ASSERT_TRUE(ours.loadCert(files.certificate) && ours.loadKey(files.key));
  EXPECT_THAT(Testing::outputOf({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", files.certificate}),
              testing::EndsWith("=" + ours.getFingerprintSha256() + "\n"));
}

} // namespace
