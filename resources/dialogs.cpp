// Dialog templates of the module. Each dialog's template lives in a file of its own beside this
// one (its data form is platform/dialogtemplate.h); its entry goes into the list below.
#include "resources/resourcedata.h"
#include "resources/resourceids.h"

namespace lorimark::resources {

// Add {IDD_..., &kSomeDialog} entries here; the list stays null while it is empty.
const DialogResource* const kDialogs = nullptr;
const size_t kDialogCount = 0;

}  // namespace lorimark::resources
