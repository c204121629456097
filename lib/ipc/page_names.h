// The names under which connectors find each other's pages and semaphores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace IPC {

namespace detail {

/// A page or semaphore name is at most 299 bytes long.
inline std::string joinName(std::string_view prefix, std::string_view key) {
  constexpr size_t kLongestName = 299;
  return std::string(prefix).append(key.substr(0, kLongestName - prefix.size()));
}

} // namespace detail

namespace PageName {

// Written by whoever boots the server.
inline constexpr char globalConfig[] = "/VekGlobalConfig";
inline constexpr char capabilities[] = "/VekCapa";
inline constexpr char protocols[] = "/VekProt";
inline constexpr char proxies[] = "/VekProx";

// Written by a stream controller, if the host has one.
inline constexpr char variables[] = "/VekVars";
inline constexpr char streamStates[] = "/VekStateStreams";
inline constexpr char streamKeys[] = "/VekStrmKeys";
inline constexpr char externalWriters[] = "/VekExtWriters";
inline constexpr char webKeys[] = "/VekJWK";
inline std::string triggers(std::string_view type) { return detail::joinName("/VekTRGR", type); }
inline std::string streamConfig(std::string_view stream) { return detail::joinName("/VekSCnf", stream); }

// Written by a stream's input.
inline std::string state(std::string_view stream) { return detail::joinName("/VekSTATE", stream); }
inline std::string meta(std::string_view stream) { return detail::joinName("/VekMeta", stream); }
inline std::string inputPid(std::string_view stream) { return detail::joinName("/VekIPID", stream); }
inline std::string pullPid(std::string_view stream) { return detail::joinName("/VekPPID", stream); }

inline std::string track(const std::string &stream, uint32_t writerPid, size_t index) {
  return detail::joinName("/VekTrak", stream + '@' + std::to_string(writerPid) + '-' + std::to_string(index));
}

inline std::string data(const std::string &stream, size_t track, uint32_t firstKey) {
  return detail::joinName("/VekData", stream + '@' + std::to_string(track) + '_' + std::to_string(firstKey));
}

// Written by every connection.
inline std::string users(std::string_view stream) { return detail::joinName("/VekUser", stream); }
inline std::string session(std::string_view id) { return detail::joinName("/VekSession", id); }
inline constexpr char statistics[] = "/VekStat";

} // namespace PageName

namespace SemaphoreName {

inline std::string input(std::string_view stream) { return detail::joinName("/VekSemInpt", stream); }
inline std::string pull(std::string_view stream) { return detail::joinName("/VekSemPull_", stream); }
inline std::string tracks(std::string_view stream) { return detail::joinName("/VekSemTRKS", stream); }
inline std::string users(std::string_view stream) { return detail::joinName("/VekSemUser", stream); }
inline std::string session(std::string_view id) { return detail::joinName("/VekSemSess", id); }
inline constexpr char statistics[] = "/VekSemStat";

} // namespace SemaphoreName

} // namespace IPC
