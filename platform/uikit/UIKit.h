// The UI framework, whole.
#pragma once

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
