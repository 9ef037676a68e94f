// The seam of the VTK decoder and log builders: empty bytes are refused, everything else answers that
// VTK decoding is not built yet.
#include "brightwake/core/imports/vtk/vtk_log.h"

namespace bw::core {

Result<VtkDecodedLog> decode_vtk_log(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail(std::string(kVtkEmptyBytesMessage));
  return fail(std::string(kVtkDecoderUnavailableMessage));
}

Result<CanonicalImportRecord> build_velocitek_vtk_log(const VtkDecodedLog&, std::string_view,
                                                      std::optional<json::Value>) {
  return fail(std::string(kVtkDecoderUnavailableMessage));
}

Result<CanonicalImportRecord> build_velocitek_rtk_mark_log(const VtkMarkFixes&, std::string_view, std::string_view,
                                                           std::uint32_t, std::string_view, const json::Value&) {
  return fail(std::string(kVtkDecoderUnavailableMessage));
}

const VtkImportServices& default_vtk_import_services() {
  static const VtkImportServices services{decode_vtk_log, build_velocitek_vtk_log, build_velocitek_rtk_mark_log};
  return services;
}

}  // namespace bw::core
