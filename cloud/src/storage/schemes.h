// The storage services that exist. Each is defined in the file of its name.
#pragma once

#include "core/operator.h"

namespace Cloud {

extern const Scheme kWebdav, kS3, kOss, kCos, kObs, kTos, kUpyun, kB2, kAzblob, kAzdls, kAzfile, kGcs, kSwift, kFtp,
    kSftp, kFs, kHttp, kAliyunDrive, kOnedrive, kGdrive, kDropbox, kPcloud, kKoofr, kYandexDisk, kSeafile;

/// In the order in which a host is shown them.
std::vector<std::string_view> schemeNames();

/// Throws `Error` for bad options, and std::invalid_argument for a name that is not exactly a scheme's.
std::shared_ptr<const Operator> buildOperator(const std::string &scheme, const Options &options);

} // namespace Cloud
