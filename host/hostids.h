// The host's own command identifiers and the private interfaces its objects use among
// themselves. Module commands live below 1000; the host's own start at 40001.
#pragma once

#include "platform/wintypes.h"

namespace vhost {

constexpr UINT ID_HOST_FILE_OPEN = 40001;
constexpr UINT ID_HOST_FILE_CLOSE = 40002;
constexpr UINT ID_HOST_FILE_EXIT = 40003;
constexpr UINT ID_HOST_EDIT_UNDO = 40010;
constexpr UINT ID_HOST_EDIT_DELETE = 40011;
constexpr UINT ID_HOST_VIEW_FIT = 40020;
constexpr UINT ID_HOST_VIEW_BACKGROUND = 40021;
constexpr UINT ID_HOST_ACTION_ROTATE = 40030;
constexpr UINT ID_HOST_ACTION_SELECT = 40031;
constexpr UINT ID_HOST_WINDOW_CASCADE = 40040;
constexpr UINT ID_HOST_HELP_ABOUT = 40050;

}  // namespace vhost
