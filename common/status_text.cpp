/*
 * Raises each status code as a warning problem, its code the only number.
 */
#include "common/status_text.h"

#include "common/problems.h"

void Warning(uint16_t code) { Raise(ProblemKind::kWarning, code); }
