// PROFILE_: link profiling.
// Sources: link_state.cpp.
#pragma once

// True while link profiling is on.
extern bool PROFILE_Enabled;
// Takes one profiling sample (at most once per second); called before each
// driver request while profiling is on.
void PROFILE_Sample();
