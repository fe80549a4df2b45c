// The settings record by field name, for `rqvel config`: a headless station has no Configure
// group, so its operator reads and changes the record as text. Each field knows how to show
// its value and which values it takes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/station_settings.h"

namespace rqvel {

struct SettingsField {
  std::string_view name;   // the field's name in the record ("dataPort")
  std::string_view valid;  // what it takes, for messages and the listing ("0..255")
  // The value as text, with its meaning where a number stands for a name ("2 (ASYNC_EOM)").
  std::string (*show)(const StationSettings&);
  // Stores a value given as text; false (the record unchanged) when the text is not valid.
  bool (*set)(StationSettings&, std::string_view);
};

// Every field an operator may set, in record order.
std::span<const SettingsField> settingsFields();
const SettingsField* findSettingsField(std::string_view name);
// The radio model brings its CAT parameters with it: given beside them, it is applied before them
// whatever the order, so that "catBaud=9600 radioModel=FT817" keeps the 9600.
bool appliedBeforeOtherFields(std::string_view name);

// What `rqvel config` and the web API say of an unknown field and of a value a field refuses.
std::string unknownSettingsFieldText(std::string_view name);
std::string refusedSettingsValueText(const SettingsField& field, std::string_view value);

}  // namespace rqvel
