// Owners for mbedtls contexts, a seeded random generator, and the library's error texts.
// Include it from source files only: public headers stay free of mbedtls.
#pragma once

#include "base/byte_reader.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/ssl.h>

#include <string>
#include <string_view>

namespace Tls {

/// One mbedtls context, initialised and freed with its owner. Contexts point at each other, so an
/// owner never moves. It converts to the pointer that the library's functions take.
template <typename Context, void (*Init)(Context *), void (*Free)(Context *)>
class Owned {
public:
  Owned() { Init(&context); }
  ~Owned() { Free(&context); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;

  Context *get() { return &context; }
  const Context *get() const { return &context; }
  operator Context *() { return &context; }

private:
  Context context;
};

using Config = Owned<mbedtls_ssl_config, mbedtls_ssl_config_init, mbedtls_ssl_config_free>;
using Session = Owned<mbedtls_ssl_context, mbedtls_ssl_init, mbedtls_ssl_free>;
using Chain = Owned<mbedtls_x509_crt, mbedtls_x509_crt_init, mbedtls_x509_crt_free>;
using KeyPair = Owned<mbedtls_pk_context, mbedtls_pk_init, mbedtls_pk_free>;
using BigNumber = Owned<mbedtls_mpi, mbedtls_mpi_init, mbedtls_mpi_free>;

/// A CTR-DRBG generator with its entropy source; `get()` is the context of `mbedtls_ctr_drbg_random`.
class Random {
public:
  /// Returns the library's result. Call it once, before the first use.
  int seed(std::string_view personalisation) {
    return mbedtls_ctr_drbg_seed(generator, mbedtls_entropy_func, entropy.get(), Util::asBytes(personalisation).data(),
                                 personalisation.size());
  }
  mbedtls_ctr_drbg_context *get() { return generator; }

private:
  Owned<mbedtls_entropy_context, mbedtls_entropy_init, mbedtls_entropy_free> entropy;
  Owned<mbedtls_ctr_drbg_context, mbedtls_ctr_drbg_init, mbedtls_ctr_drbg_free> generator;
};

inline std::string errorText(int result) {
  char text[200];
  mbedtls_strerror(result, text, sizeof text);
  return text;
}

} // namespace Tls
