// The bridge from a simulation input to solver calls, in three parts: the solver layer records
// and the keyword set of each surface boundary kind (solver_boundary_keywords), the
// non-contact solve with its bias and barrier walks (solver_boundary_continuation), and the
// contact-bias mode between two terminal faces with the warm-start record a run keeps
// (solver_boundary_contacts).
#pragma once

#include "orchestration/solver_boundary_contacts.h"
#include "orchestration/solver_boundary_continuation.h"
#include "orchestration/solver_boundary_keywords.h"
