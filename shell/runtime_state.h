// What the statically linked C++ run time keeps for the DLL, and its release
// when FreeLibrary unloads the DLL: a shell extension is loaded and unloaded
// many times over in one long-lived process, and whatever the run time left
// behind would pile up there with every cycle.
#pragma once

namespace runtime_state {

// On DLL_PROCESS_ATTACH; false when the process cannot give the DLL what it
// needs (a TLS slot), and the load should fail.
bool Attach() noexcept;

// On DLL_THREAD_DETACH: the exiting thread's exception state goes with it.
void ThreadDetach() noexcept;

// On DLL_PROCESS_DETACH from FreeLibrary only: at process exit the memory
// goes with the process, and the DLLs this would call may already be gone.
void ReleaseOnUnload() noexcept;

}  // namespace runtime_state
