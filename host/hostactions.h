// What the user does to views and documents, with the events the broker sends about it: open
// (opened, then activated), activate, close (closed, then gone).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/document2d.h"
#include "host/hostcontext.h"
#include "host/view3d.h"

namespace vhost {

// Each returns the first failure the interested sites answered (the object stays open).
HRESULT OpenView3D(const std::shared_ptr<HostContext>& context, const View3DState& state, const std::string& name,
                   ULONG* view);
HRESULT OpenDocument2D(const std::shared_ptr<HostContext>& context, const Document2D::Options& options,
                       ULONG* document);
// Opens a document from a document file (STG_E_DOCFILECORRUPT or E_FAIL, nothing opened, with the
// reason in *why when it cannot be read); what it could not restore is named in *notes.
HRESULT OpenDocument2DFile(const std::shared_ptr<HostContext>& context, const std::string& path, ULONG* document,
                           std::string* why, std::vector<std::string>* notes);
HRESULT ActivateObject(HostContext& context, ULONG handle);
HRESULT CloseObject(HostContext& context, ULONG handle);

}  // namespace vhost
