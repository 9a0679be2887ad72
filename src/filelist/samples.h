#pragma once

namespace platform {
class ListView;
}

// The sample presentations in the "Samples" folder beside the program, recorded once into
// the settings value "Snapshot" and put into the list on request. Where the user may not
// change the program's samples (an installed copy belongs to root), the user's own copies of
// them, in the user's data folder, take their place.
namespace Main {

// Records the full paths of the files in the samples folder, joined with "|" and scrambled
// with the sample key. An empty or missing folder records "", so a later start-up records
// again.
void RecordSampleFiles();

// Appends the recorded files that still exist and are not listed yet, then offers to open
// the samples folder, naming it when it holds the user's copies. A damaged or missing record
// adds nothing; the offer is still made.
void AddSampleFiles(platform::ListView& list);

}  // namespace Main
