/*
 * Builds a small certificate chain in memory with OpenSSL and writes it out as PEM. The
 * constructor makes a key and a self-signed authority, then a second key whose certificate that
 * authority signs; both go through signer(). OpenSSL objects and files sit in unique_ptrs and
 * failures throw through exiger(), so an exception halfway still releases what was made.
 */
#include "serveurs/autorite_test.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velquin::tests {

namespace {

struct LibererCle {
  void operator()(EVP_PKEY* cle) const { EVP_PKEY_free(cle); }
};
struct LibererCertificat {
  void operator()(X509* certificat) const { X509_free(certificat); }
};
struct FermerFichier {
  void operator()(std::FILE* fichier) const { std::fclose(fichier); }
};
using Cle = std::unique_ptr<EVP_PKEY, LibererCle>;
using Certificat = std::unique_ptr<X509, LibererCertificat>;

void exiger(bool ok, const char* quoi) {
  if (!ok) throw std::runtime_error(std::string("autorité de test : ") + quoi + " impossible");
}

Cle nouvelle_cle() {
  Cle cle(EVP_EC_gen("P-256"));
  exiger(cle != nullptr, "création de clé");
  return cle;
}

// The context tells OpenSSL which certificates to read when a value is computed: "hash" needs the
// subject's public key, and "keyid" needs the issuer's subject key identifier.
void ajouter_extension(X509* certificat, X509* emetteur, int nid, const char* valeur) {
  X509V3_CTX contexte;
  X509V3_set_ctx(&contexte, emetteur, certificat, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &contexte, nid, valeur);
  exiger(extension != nullptr, "extension");
  const int ajoutee = X509_add_ext(certificat, extension, -1);
  // X509_add_ext stores a copy, so this one is freed here, before the check that may throw.
  X509_EXTENSION_free(extension);
  exiger(ajoutee == 1, "extension");
}

// `emetteur` null: self-signed. Extensions are (nid, value) in OpenSSL's configuration syntax.
Certificat signer(EVP_PKEY* cle, const char* nom, long serie, X509* emetteur, EVP_PKEY* cle_emetteur,
                  const std::vector<std::pair<int, const char*>>& extensions) {
  Certificat certificat(X509_new());
  exiger(certificat != nullptr, "création de certificat");
  X509* c = certificat.get();
  // Versions are encoded from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serie);
  // Starting an hour in the past tolerates a clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 2L * 24 * 3600);
  X509_set_pubkey(c, cle);
  X509_NAME* sujet = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(sujet, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nom), -1, -1,
                             0);
  // A self-signed certificate takes its own subject as issuer, so the subject name has to be
  // filled in before this point.
  X509* signataire = emetteur != nullptr ? emetteur : c;
  X509_set_issuer_name(c, X509_get_subject_name(signataire));
  for (const auto& [nid, valeur] : extensions) ajouter_extension(c, signataire, nid, valeur);
  // Signing comes last because the signature covers every field set above; X509_sign returns the
  // signature's length, or 0 on failure.
  exiger(X509_sign(c, cle_emetteur, EVP_sha256()) > 0, "signature");
  return certificat;
}

std::unique_ptr<std::FILE, FermerFichier> ouvrir(const std::filesystem::path& chemin) {
  std::unique_ptr<std::FILE, FermerFichier> fichier(std::fopen(chemin.c_str(), "wb"));
  exiger(fichier != nullptr, "écriture");
  return fichier;
}

}  // namespace

AutoriteTest::AutoriteTest(const std::filesystem::path& dossier)
    : ca_(dossier / "ca.pem"), serveur_(dossier / "serveur.pem"), cle_(dossier / "serveur-cle.pem") {
  const Cle cle_ca = nouvelle_cle();
  const Certificat ca = signer(cle_ca.get(), "velquin autorité de test", 1, nullptr, cle_ca.get(),
                               {{NID_basic_constraints, "critical,CA:TRUE"},
                                {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                {NID_subject_key_identifier, "hash"}});
  const Cle cle = nouvelle_cle();
  const Certificat serveur = signer(cle.get(), "127.0.0.1", 2, ca.get(), cle_ca.get(),
                                    {{NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     {NID_authority_key_identifier, "keyid"}});
  // Each file is a temporary closed at the end of its statement, so its content is flushed before
  // the constructor returns.
  exiger(PEM_write_X509(ouvrir(ca_).get(), ca.get()) == 1, "écriture");
  exiger(PEM_write_X509(ouvrir(serveur_).get(), serveur.get()) == 1, "écriture");
  // No cipher and no passphrase: the key is written unencrypted, and a server can load it without
  // a prompt.
  exiger(PEM_write_PrivateKey(ouvrir(cle_).get(), cle.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
         "écriture");
}

}  // namespace velquin::tests
