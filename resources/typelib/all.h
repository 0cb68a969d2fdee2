// Every interface declaration of the module and of the host it talks to.
#pragma once

#include "resources/typelib/broker.h"
#include "resources/typelib/components.h"
#include "resources/typelib/host2d.h"
#include "resources/typelib/host3d.h"
#include "resources/typelib/hostapp.h"
#include "resources/typelib/identifiers.h"
#include "resources/typelib/iidof.h"
#include "resources/typelib/insetkeys.h"
#include "resources/typelib/ireconcilemetadata.h"
#include "resources/typelib/lorimark.h"
#include "resources/typelib/palette.h"
#include "resources/typelib/reconcile.h"
