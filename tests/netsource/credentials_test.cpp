#include "credentials.h"

#include <gtest/gtest.h>

namespace {

using Case = std::pair<std::string_view, std::string_view>;

TEST(Credentials, AreStrippedFromTheAuthorityOnly) {
  for (const auto &[uri, shown] :
       {Case{"smb://me@corp:pw@host/a@b", "smb://host/a@b"}, Case{"ftp://bob@host", "ftp://host"},
        Case{"smb://host/a@b", "smb://host/a@b"}, Case{"bob:pw@host", "bob:pw@host"}, Case{"a@b://host", "a@b://host"}})
    EXPECT_EQ(lmr::stripUserinfo(uri), shown);
}

TEST(Credentials, PasswordsAreMaskedInMessages) {
  for (const auto &[message, masked] :
       {Case{"`ftp://bob:pw@host' gives path `bob:pw@host'", "`ftp://bob:***@host' gives path `bob:***@host'"},
        Case{"creating demux: location='bob:pw@host:21/a@b'", "creating demux: location='bob:***@host:21/a@b'"},
        Case{"MRL 'smb://me@corp: p@ss it's:@host/'", "MRL 'smb://me@corp:***@host/'"},
        Case{"GET /\r\nAuthorization: Basic Ym9i\r\nHost: a", "GET /\r\nAuthorization: Basic ***\r\nHost: a"}})
    EXPECT_EQ(lmr::maskPasswords(message), masked);
  for (const char *harmless : {"open: udp://@239.1.2.3:1234", "http://host:80/a@b", "user: bob@host", ""})
    EXPECT_EQ(lmr::maskPasswords(harmless), harmless);
}

} // namespace
