#pragma once

// The wiping of secrets lives with the secret type.
#include "service/secret_text.h"
