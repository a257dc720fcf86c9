// Helpers of the manager's searches (PlugInManager::FindDecoder, FindDecoderByFormat and
// FindEncoder are declared with the manager).
#ifndef VANDARO_PLUGINS_PLUGINSEARCH_H
#define VANDARO_PLUGINS_PLUGINSEARCH_H

namespace vandaro {

class PlugIn;

// True for the records the album path takes as no encoder: module file name "IE_RawNeg.tpi"
// or "ID_CamRaw.tpi", ASCII case folded.
bool IsRefusedAlbumEncoder(const PlugIn& record);

}  // namespace vandaro

#endif
