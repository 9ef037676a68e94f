// JSON form of the provenance record.
#include "brightwake/core/kf2_v4/provenance.h"

namespace bw::core {
namespace {

json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

}  // namespace

Result<json::Value> kf2_v4_provenance_to_value(const Kf2V4Provenance& p) {
  json::Array transformations;
  for (const std::string& t : p.transformations) transformations.emplace_back(t);
  json::Object o;
  o.insert("schema", p.schema);
  o.insert("sourceFormat", p.sourceFormat);
  o.insert("sourceContentBlake3", optional_text(p.sourceContentBlake3));
  o.insert("parentKf2Version", p.parentKf2Version ? json::Value(*p.parentKf2Version) : json::Value());
  o.insert("parentKf2Blake3", optional_text(p.parentKf2Blake3));
  o.insert("importerCoreContract", p.importerCoreContract);
  o.insert("normalizationContract", p.normalizationContract);
  o.insert("transformations", std::move(transformations));
  return json::Value(std::move(o));
}

Result<Kf2V4Provenance> kf2_v4_provenance_from_value(const json::Value& value) {
  if (!value.is_object()) return fail("invalid type, expected struct Kf2V4Provenance");
  Kf2V4Provenance p;
  auto text = [&](std::string_view key, std::string& out) -> Status {
    const json::Value* v = value.find(key);
    if (v == nullptr) return fail("missing field `" + std::string(key) + "`");
    if (!v->is_string()) return fail("invalid type, expected a string");
    out = v->as_string();
    return {};
  };
  auto optional = [&](std::string_view key, std::optional<std::string>& out) -> Status {
    const json::Value* v = value.find(key);
    if (v == nullptr || v->is_null()) return {};
    if (!v->is_string()) return fail("invalid type, expected a string");
    out = v->as_string();
    return {};
  };
  BW_TRY_STATUS(text("schema", p.schema));
  BW_TRY_STATUS(text("sourceFormat", p.sourceFormat));
  BW_TRY_STATUS(optional("sourceContentBlake3", p.sourceContentBlake3));
  if (const json::Value* v = value.find("parentKf2Version"); v != nullptr && !v->is_null()) {
    if (!v->is_unsigned() || v->as_unsigned() > UINT32_MAX) return fail("invalid value, expected u32");
    p.parentKf2Version = static_cast<std::uint32_t>(v->as_unsigned());
  }
  BW_TRY_STATUS(optional("parentKf2Blake3", p.parentKf2Blake3));
  BW_TRY_STATUS(text("importerCoreContract", p.importerCoreContract));
  BW_TRY_STATUS(text("normalizationContract", p.normalizationContract));
  const json::Value* t = value.find("transformations");
  if (t == nullptr) return fail("missing field `transformations`");
  if (!t->is_array()) return fail("invalid type, expected a sequence");
  for (const json::Value& item : t->as_array()) {
    if (!item.is_string()) return fail("invalid type, expected a string");
    p.transformations.push_back(item.as_string());
  }
  return p;
}

}  // namespace bw::core
