// Judging a server certificate: the verdict on OpenSSL's verification result, the host-name
// check, and the tls-server-end-point hash that SCRAM channel binding sends.
#pragma once

#include <string>
#include <vector>

struct x509_st;

struct tls_verdict {
  bool accepted = false;
  std::string diagnostic;  // the 08001 text when the connection is refused
  std::string log_line;    // logged when a verification error is forgiven by trust
};

// Judges an X509_V_ERR_* code. Known codes are forgiven when the application trusts the
// server certificate; unknown non-zero codes never are.
tls_verdict judge_verify_result(long code, bool trust_server_certificate);

// True for an IPv4 or IPv6 address literal (no brackets).
bool is_ip_literal(const std::string& host);

// True when the certificate names `host`: an address literal is compared with the
// certificate's IP entries, a name with its DNS entries (the subject's common name when there
// are none).
bool certificate_matches_host(x509_st* cert, const std::string& host);

// RFC 5929 tls-server-end-point: the DER certificate hashed with the digest of its signature
// algorithm, SHA-256 in place of MD5, SHA-1 or no digest at all. Empty when the algorithm is
// not known.
std::vector<unsigned char> server_end_point_hash(x509_st* cert);
