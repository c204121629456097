/*
 * Finds a storage service by its name and builds an operator for it. Both functions walk one
 * constant table, so a new row there makes a service listed and buildable at once.
 */
#include "storage/schemes.h"

#include <stdexcept>

namespace Cloud {

namespace {

// Holds just the addresses of the definitions, which are constants, so the table does not depend
// on the order in which files are initialized.
constexpr std::pair<std::string_view, const Scheme *> kSchemes[] = {
    {"webdav", &kWebdav},     {"s3", &kS3},
    {"oss", &kOss},           {"cos", &kCos},
    {"obs", &kObs},           {"tos", &kTos},
    {"upyun", &kUpyun},       {"b2", &kB2},
    {"azblob", &kAzblob},     {"azdls", &kAzdls},
    {"azfile", &kAzfile},     {"gcs", &kGcs},
    {"swift", &kSwift},       {"ftp", &kFtp},
    {"sftp", &kSftp},         {"fs", &kFs},
    {"http", &kHttp},         {"aliyun-drive", &kAliyunDrive},
    {"onedrive", &kOnedrive}, {"gdrive", &kGdrive},
    {"dropbox", &kDropbox},   {"pcloud", &kPcloud},
    {"koofr", &kKoofr},       {"yandex-disk", &kYandexDisk},
    {"seafile", &kSeafile},
};

} // namespace

std::vector<std::string_view> schemeNames() {
  std::vector<std::string_view> names;
  for (const auto &[name, scheme] : kSchemes) names.push_back(name);
  return names;
}

std::shared_ptr<const Operator> buildOperator(const std::string &scheme, const Options &options) {
  // The match is exact, so "S3" is refused.
  for (const auto &[name, definition] : kSchemes)
    if (name == scheme) return std::make_shared<Operator>(scheme, *definition, options);
  throw std::invalid_argument("unsupported scheme: " + scheme);
}

} // namespace Cloud
