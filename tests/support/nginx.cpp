/*
 * Writes a configuration into a temporary folder and runs nginx on it in the foreground. The
 * folder, port and TLS flag are declared ahead of process_, so they are set when configure uses
 * them to build the command line; the constructor then waits for the port.
 */
#include "support/nginx.h"

namespace Testing {

Nginx::Nginx(const std::string &root, const Options &options)
    : tls_(options.tls.has_value()), process_(configure(root, options)) {
  waitForPort(port_, process_);
}

Arguments Nginx::configure(const std::string &root, const Options &options) const {
  const std::string processes =
      options.workers ? "worker_processes " + std::to_string(options.workers) : "master_process off";
  std::string text = options.main + "\n" + processes + "; daemon off; pid pid; events {}\nhttp {\n";
  // Relative paths resolve against the folder given by -p, so nginx needs no system directories
  // for its temporary files.
  for (const std::string kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    text += kind + "_temp_path " + kind + ";\n";
  text += "log_format brief '$connection $request_method $request_uri $status $body_bytes_sent';\n"
          "access_log access.log brief; sendfile on;\n"
          "server { root \"" +
          root + "\"; listen 127.0.0.1:" + std::to_string(port_) + (tls_ ? " ssl;\n" : ";\n");
  if (options.tls)
    text += "ssl_certificate " + options.tls->certificate + "; ssl_certificate_key " + options.tls->key + ";\n";
  writeFile(folder_ / "nginx.conf", text + options.server + "\n}}\n");
  return {"/usr/sbin/nginx", "-e", "stderr", "-p", folder_.path(), "-c", "nginx.conf"};
}

} // namespace Testing
