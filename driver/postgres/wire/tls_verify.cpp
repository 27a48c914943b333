/*
 * Turns the outcome of a certificate check into a decision and the texts that go with it, and
 * supplies the two other certificate facts the connection needs. judge_verify_result looks a
 * verification code up in the table of forgivable codes and builds either a refusal diagnostic or
 * a log line. certificate_matches_host uses is_ip_literal to choose between the IP-entry and
 * DNS-entry checks. server_end_point_hash derives its digest from the certificate's signature
 * algorithm. The functions share no state and may be called in any order.
 */
#include "tls_verify.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>

namespace {

// Pairs a verification code with the wording put after the refusal prefix or after "Connection was
// encrypted but ".
struct verify_reason {
  long code;
  const char* text;
};

// The verification errors an application may choose to accept by trusting the server. They
// are named, not numbered: OpenSSL 1.1 moved "invalid CA certificate" from 24 to 79, and 24 now
// means that the issuer certificate has no public key, which is not forgivable.
constexpr std::array<verify_reason, 18> forgivable{{
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "unable to get issuer certificate"},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, "unable to decrypt certificate's signature"},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, "unable to decode issuer public key"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "certificate signature failure"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "certificate is not yet valid"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "certificate has expired"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "format error in certificate's notBefore field"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "format error in certificate's notAfter field"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "self signed certificate"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "unable to get local issuer certificate"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unable to get local issuer certificate"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "unable to verify the first certificate"},
    {X509_V_ERR_INVALID_CA, "invalid CA certificate"},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, "path length constraint exceeded"},
    {X509_V_ERR_INVALID_PURPOSE, "unsupported certificate purpose"},
    {X509_V_ERR_CERT_UNTRUSTED, "certificate not trusted"},
    {X509_V_ERR_CERT_REJECTED, "certificate rejected"},
    {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, "key usage does not include certificate signing"},
}};

}  // namespace

// X509_V_OK is accepted with both texts empty. A code in the table is accepted with a log line
// when the server is trusted and refused otherwise. Any other code is refused whatever the trust,
// using OpenSSL's own error string. For example, X509_V_ERR_CERT_HAS_EXPIRED with trust gives
// {true, "", "Connection was encrypted but certificate has expired"}.
tls_verdict judge_verify_result(long code, bool trust_server_certificate) {
  if (code == X509_V_OK) return {true, {}, {}};
  for (const auto& r : forgivable) {
    if (r.code != code) continue;
    if (trust_server_certificate)
      return {true, {}, std::string("Connection was encrypted but ") + r.text};
    return {false, std::string("SSL Provider: certificate verify failed: ") + r.text, {}};
  }
  return {false, std::string("SSL Provider: certificate verify failed: ") + X509_verify_cert_error_string(code), {}};
}

bool is_ip_literal(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms; the parsed value itself is
  // thrown away.
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool certificate_matches_host(x509_st* cert, const std::string& host) {
  if (cert == nullptr || host.empty()) return false;
  // The flag 0 asks for an exact comparison of the address with the certificate's IP entries.
  if (is_ip_literal(host)) return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
  // Without partial wildcards, a wildcard counts only when it fills a whole label, never part of
  // one.
  return X509_check_host(cert, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                         nullptr) == 1;
}

std::vector<unsigned char> server_end_point_hash(x509_st* cert) {
  if (cert == nullptr) return {};
  int digest_nid = NID_undef;
  // The signature information also knows the digest hidden in RSA-PSS parameters.
  if (X509_get_signature_info(cert, &digest_nid, nullptr, nullptr, nullptr) != 1) {
    // This is the fallback when the signature information cannot be read: the signature NID is
    // split into digest and key algorithms, and only the digest is used.
    int key_nid = NID_undef;
    if (OBJ_find_sigid_algs(X509_get_signature_nid(cert), &digest_nid, &key_nid) != 1) return {};
  }
  const EVP_MD* md = nullptr;
  if (digest_nid == NID_undef || digest_nid == NID_md5 || digest_nid == NID_sha1 ||
      digest_nid == NID_md5_sha1)
    md = EVP_sha256();
  else
    md = EVP_get_digestbynid(digest_nid);
  // This is an empty result when the digest NID names no digest OpenSSL can provide.
  if (md == nullptr) return {};
  // The vector is sized for the largest digest, then cut to the length X509_digest reports;
  // SHA-256 gives 32 bytes and SHA-384 gives 48.
  std::vector<unsigned char> hash(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (X509_digest(cert, md, hash.data(), &length) != 1) return {};
  hash.resize(length);
  return hash;
}
