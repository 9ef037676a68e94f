// Field tables of the Vakaros race identity: the record itself, and the form that log metadata
// reads, which takes null numbers.
#include "brightwake/core/snapshot/vakaros_race_identity.h"

namespace bw::core {
namespace {

// The identity as log metadata carries it: both numbers may be null, but their keys are required.
struct NullableVakarosRaceIdentity {
  std::string event_id;
  std::string event_date;
  std::string division;
  std::optional<std::int32_t> race_number;
  std::optional<std::int32_t> start_number;
  static const json::RecordSpec& json_record();
};

json::Field required_nullable(json::Field f) {
  f.presence = json::Presence::required;
  return f;
}

const json::RecordSpec& NullableVakarosRaceIdentity::json_record() {
  using json::field;
  using N = NullableVakarosRaceIdentity;
  static const json::RecordSpec record_spec("VakarosRaceIdentity",
                                     {
                                         field("eventId", &N::event_id),
                                         field("eventDate", &N::event_date),
                                         field("division", &N::division),
                                         required_nullable(field("raceNumber", &N::race_number)),
                                         required_nullable(field("startNumber", &N::start_number)),
                                     });
  return record_spec;
}

void keep_complete(NullableVakarosRaceIdentity&& read, std::optional<VakarosRaceIdentity>& out) {
  if (!read.race_number || !read.start_number) {
    out.reset();
    return;
  }
  out = VakarosRaceIdentity{std::move(read.event_id), std::move(read.event_date), std::move(read.division),
                            *read.race_number, *read.start_number};
}

}  // namespace

const json::RecordSpec& VakarosRaceIdentity::json_record() {
  using json::field;
  using V = VakarosRaceIdentity;
  static const json::RecordSpec record_spec("VakarosRaceIdentity", {
                                                                field("eventId", &V::event_id),
                                                                field("eventDate", &V::event_date),
                                                                field("division", &V::division),
                                                                field("raceNumber", &V::race_number),
                                                                field("startNumber", &V::start_number),
                                                            });
  return record_spec;
}

}  // namespace bw::core

namespace bw::json {

bool Codec<VakarosRaceIdentityOrNone>::read_text(Stored& out, TextReader& r) {
  std::optional<core::NullableVakarosRaceIdentity> read;
  if (!Codec<std::optional<core::NullableVakarosRaceIdentity>>::read_text(read, r)) return false;
  if (read) core::keep_complete(std::move(*read), out);
  else out.reset();
  return true;
}

bool Codec<VakarosRaceIdentityOrNone>::read_value(Stored& out, Value&& v, std::string& error) {
  std::optional<core::NullableVakarosRaceIdentity> read;
  if (!Codec<std::optional<core::NullableVakarosRaceIdentity>>::read_value(read, std::move(v), error)) return false;
  if (read) core::keep_complete(std::move(*read), out);
  else out.reset();
  return true;
}

}  // namespace bw::json
