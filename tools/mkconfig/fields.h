// fields.h -- an author's description of each configuration field.
#pragma once

struct FieldHelp {
  const char* name;     // the field's name in a description
  const char* meaning;  // what the game does with it
  const char* unit;     // pixels, flag, choice, ...
};

// The help of a field, or nullptr.
const FieldHelp* FindFieldHelp(const char* name);
