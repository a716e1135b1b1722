#pragma once
// The native state shared by the commands: created empty at start-up, lives until exit.

#include "dsp/job_host.h"
#include "files/picked_paths.h"
#include "project/save_session.h"

namespace velkor {

struct AppState {
  // Each shared state is a member guarded by its own mutex inside its type.

  // The separation job slot, no job at start-up.
  dsp::Dsp dsp;
  // The paths the user picked in this run's dialogs; the dialogs admit, file access and saving ask.
  PickedPaths picked_paths;
  // No save session until the page begins one; writes only where `picked_paths` allows.
  project::ProjectSave project_save{picked_paths};
};

}  // namespace velkor
