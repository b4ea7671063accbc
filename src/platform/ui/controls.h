#pragma once
// The little of a window's controls that routines walk: lists and combos with their items,
// displayed value and selected index, and the enabled and read-only states.
#include <string>
#include <vector>

namespace keldora::platform::ui {

struct ListControl {
  std::vector<std::string> items;  // item texts, counted from 1 by list_index
  std::string display_value;       // what the control shows
  int list_index = 0;              // selected item, 0 when none
  bool enabled = true;
  bool read_only = false;
};

}  // namespace keldora::platform::ui
