#pragma once
// Reading an event stream (text/event-stream) as it arrives over the network, in pieces cut
// anywhere: lines end at LF (a CR before it is dropped); "field: value" lines fill the current
// event and an empty line hands it over. Lines without a colon, comments and unknown fields are
// ignored. The reader never waits for more than one line at a time: a line (its bytes before the LF)
// or an event's data that grows beyond the size limit is dropped whole with its event, without
// keeping its bytes, and the stream goes on, however the network cut it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velquin::support {

struct Evenement {
  std::string nom = "message";  // "event:", trimmed
  std::string donnees;          // the "data:" lines joined with LF, one leading blank dropped from each
  bool a_donnees = false;       // at least one data line came
};

class LecteurEvenements {
 public:
  // `livrer` gets every complete event that has data; returning false stops the reading (every
  // later byte is ignored). `taille_max` bounds one line and one event's data (0: no bound).
  explicit LecteurEvenements(std::function<bool(Evenement&&)> livrer, std::size_t taille_max = 0);

  // False once the reading was stopped.
  bool recevoir(std::string_view morceau);
  // The end of the stream: a last line without its LF and a last event without its empty line
  // count as complete.
  void terminer();

  const std::string& dernier_id() const { return dernier_id_; }
  // The reconnection delay last asked for by "retry:", if any.
  std::chrono::milliseconds retry(std::chrono::milliseconds defaut) const;
  bool arrete() const { return arrete_; }

 private:
  void lire_lignes();
  void lire_ligne(std::string_view ligne);
  // The current event is lost: a line or its data went over the size limit.
  void ignorer_evenement();
  void distribuer();

  std::function<bool(Evenement&&)> livrer_;
  std::size_t taille_max_;
  std::string tampon_;
  std::size_t examine_ = 0;        // bytes of tampon_ already known to hold no LF
  bool ligne_ignoree_ = false;     // the current line went over the limit: skipped up to its LF
  bool evenement_ignore_ = false;  // the current event went over the limit: skipped up to its end
  Evenement courant_;
  std::string dernier_id_;
  long long retry_ms_ = -1;
  bool arrete_ = false;
};

}  // namespace velquin::support
