#pragma once
// The storage control library's server entry points (class registry, factory).
#include "intake/storage/CKelvaneCtrl.h"
