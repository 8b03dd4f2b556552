// Deep copies between documents are a service of the document model.
#pragma once

#include "pdf/model/deep_copy.h"
