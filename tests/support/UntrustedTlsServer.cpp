#include "tests/support/UntrustedTlsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vek::testing {

namespace {

// A self-signed certificate for 127.0.0.1, valid from now for a day.
bool MakeCertificate(SSL_CTX* inContext) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  bool made = key && certificate;
  if (made) {
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
    if (X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
      X509_add_ext(certificate, alt, -1);
      X509_EXTENSION_free(alt);
    }
    made = X509_sign(certificate, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(inContext, certificate) == 1 &&
           SSL_CTX_use_PrivateKey(inContext, key) == 1;
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  return made;
}

}  // namespace

UntrustedTlsServer::UntrustedTlsServer(std::string inBody) : mBody(std::move(inBody)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  mContext = context;
  if (!context || !MakeCertificate(context)) {
    SSL_CTX_free(context);
    throw std::runtime_error("no TLS context");
  }
  mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(mListener, 8) != 0 || getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(mStopPipe, O_CLOEXEC) != 0) {
    if (mListener >= 0) close(mListener);
    SSL_CTX_free(context);
    throw std::runtime_error("cannot listen");
  }
  mPort = ntohs(address.sin_port);
  mThread = std::thread([this] { Serve(); });
}

UntrustedTlsServer::~UntrustedTlsServer() {
  const char stop = 1;
  (void)!write(mStopPipe[1], &stop, 1);
  mThread.join();
  close(mListener);
  close(mStopPipe[0]);
  close(mStopPipe[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(mContext));
}

std::string UntrustedTlsServer::Url(const std::string& inPath) const {
  return "https://127.0.0.1:" + std::to_string(mPort) + inPath;
}

// One connection at a time: the clients of these tests ask once.
void UntrustedTlsServer::Serve() {
  for (;;) {
    pollfd waits[2] = {{mListener, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN)) return;
    const int connection = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++mConnections;
    // A client that stops answering must not hold the server up.
    const timeval limit{10, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* tls = SSL_new(static_cast<SSL_CTX*>(mContext));
    SSL_set_fd(tls, connection);
    if (SSL_accept(tls) == 1) {
      char request[4096];
      if (SSL_read(tls, request, sizeof request) > 0) {
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(mBody.size()) +
                                  "\r\nConnection: close\r\n\r\n" + mBody;
        SSL_write(tls, reply.data(), int(reply.size()));
        ++mServed;
      }
      SSL_shutdown(tls);
    }
    SSL_free(tls);
    close(connection);
  }
}

}  // namespace vek::testing
