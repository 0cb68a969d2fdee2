// Class, interface, object-type and interest-category identifiers of the module and of the
// viewer host it talks to. Standard OLE interfaces keep their published identifiers and live
// with their declarations in platform/.
#pragma once

#include "platform/wintypes.h"

// The module's type library, version 1.0, "Lorimark 1.0 Type Library".
constexpr GUID LIBID_LORIMARKLib = MakeGuid("{E0C7D8AC-D524-11D1-AD93-0060B0A4ACFE}");

// --- the module's own classes and interfaces ---
// the module manager; also the key under which the palette is stored in the host session
constexpr GUID CLSID_LorimarkModuleManager = MakeGuid("{402568EC-D524-11D1-AD93-0060B0A4ACFE}");
// launch control of the module manager
constexpr GUID IID_ILorimarkModuleManager = MakeGuid("{A360E8D2-D524-11D1-AD93-0060B0A4ACFE}");
// the annotation object
constexpr GUID CLSID_AnnObj = MakeGuid("{949CC4B4-78DA-11D2-A225-00105A1B06C1}");
// the annotation's main interface
constexpr GUID IID_IAnnObj = MakeGuid("{949CC4B3-78DA-11D2-A225-00105A1B06C1}");
// the annotation's CGM outline face (not in the type library)
constexpr GUID IID_IAnnObjOutline = MakeGuid("{FC54A870-876F-11D5-A748-0050DA0BDE72}");
// launch class of an annotation
constexpr GUID IID_ILaunchObj = MakeGuid("{EF47C930-ABF3-11D3-A27C-00105A1B06C1}");
// the model-metadata object handed to a 2D document
constexpr GUID CLSID_KGTAnnObj = MakeGuid("{679F3CE0-F7F7-11D2-A246-00105A1B06C1}");
// its main interface
constexpr GUID IID_IKGTAnnObj = MakeGuid("{E3AB7480-F7F5-11D2-A246-00105A1B06C1}");
// the inset activator; also the value of the inset key "ClassId"
constexpr GUID CLSID_InsetImageAct = MakeGuid("{D01089F4-864C-11D2-A229-00105A1B06C1}");
// the activator's (empty) main interface
constexpr GUID IID_IInsetImageAct = MakeGuid("{D01089F3-864C-11D2-A229-00105A1B06C1}");
// Activate of an inset
constexpr GUID IID_IInsetImageMetaData = MakeGuid("{942EB0C1-EDBD-11D2-B72F-00104B329645}");
// the broker site the module manager implements
constexpr GUID IID_IXRObjectBrokerSite = MakeGuid("{F2EE4C43-0FFB-11D1-8866-006097D423FB}");
// the host's object broker
constexpr GUID IID_IXRObjectBroker = MakeGuid("{99A9845F-0E73-11D1-8866-006097D423FB}");
// menus, toolbars and command enabling
constexpr GUID IID_IXRUIExchange = MakeGuid("{9AC750CA-2481-11D1-928A-006097D41E30}");
// the outline loader face
constexpr GUID IID_ILoader = MakeGuid("{E6035AAE-A9A3-11D1-818B-0000C0BF89DE}");
// UpdateInset
constexpr GUID IID_IMetaDataReconcile = MakeGuid("{1DF99F70-D66F-11D2-A240-00105A1B06C1}");
// 2D annotation change sink
constexpr GUID IID_INQAnnotation2DChangedSink = MakeGuid("{95D61D42-DCA8-11D2-B723-00104B329645}");
// layer change sink
constexpr GUID IID_ILayerPipeSink = MakeGuid("{6448C1A2-62A5-11D2-B6DE-00104B329645}");
// general message listeners
constexpr GUID IID_IGeneralMessage = MakeGuid("{9402886B-BB92-11D2-A676-0060B0B4EBA5}");
// per-model metadata object
constexpr GUID IID_IReconcileMetaData = MakeGuid("{22799D54-E60E-11D2-A38B-00105A1B062D}");
// the host's reconcile module manager
constexpr GUID IID_INQReconcileModuleMgr = MakeGuid("{041BC59F-E5E7-11D2-A38B-00105A1B062D}");
// palette entry face of an annotation
constexpr GUID IID_IPaletteObj = MakeGuid("{F6740223-7806-11D2-AB11-00105A1B03E2}");

// --- the host's classes, interfaces, object types and interest categories ---
// the viewer application, found at bind
constexpr GUID CLSID_HostApplication = MakeGuid("{696DF870-0169-11D2-803D-006008AAB03E}");
// application services
constexpr GUID IID_IHostApplication = MakeGuid("{6AA82BBF-1E19-11D1-9288-006097D41E30}");
// view activation through the application
constexpr GUID IID_IHostViewControl = MakeGuid("{284B63FA-CA85-11D2-A3FC-0E60B0A43C14}");
// 3D view window placement
constexpr GUID IID_IHostViewWindow = MakeGuid("{284B63FB-CA85-11D2-A3FC-0E60B0A43C14}");
// menu installation
constexpr GUID IID_IHostMenus = MakeGuid("{BD9FD38A-61E6-11D2-980E-0060B0C10195}");
// toolbar installation
constexpr GUID IID_IHostToolbars = MakeGuid("{BD9FD38B-61E6-11D2-980E-0060B0C10195}");
// the viewer session whose data a capture stores
constexpr GUID CLSID_ViewingSession = MakeGuid("{034C4A20-587B-11D2-8B6B-0060B0C11126}");
// class-level object of 3D views
constexpr GUID CLSID_View3DManager = MakeGuid("{4C5B1E77-279D-11D1-AD40-0060B01AEE42}");
// active 3D view
constexpr GUID IID_IView3DManager = MakeGuid("{4C5B1E76-279D-11D1-AD40-0060B01AEE42}");
// menu owners of a 3D view
constexpr GUID IID_IView3DMenuOwners = MakeGuid("{4C5B1E79-279D-11D1-AD40-0060B01AEE42}");
// type of a 3D view object
constexpr GUID GUID_View3DObjectType = MakeGuid("{4C5B1E7A-279D-11D1-AD40-0060B01AEE42}");
// models shown in a 3D view
constexpr GUID IID_IModelList = MakeGuid("{4C5B1E7B-279D-11D1-AD40-0060B01AEE42}");
// background colour and view toggle of a 3D view
constexpr GUID IID_IView3DControl = MakeGuid("{50A98A04-2637-11D1-B6B9-0080C7D91998}");
// pixels of a 3D view
constexpr GUID IID_IView3DImageSource = MakeGuid("{AB35E5B0-2DE2-11D1-AD42-0060B01AEE42}");
// document of a 3D view
constexpr GUID IID_IView3DDocument = MakeGuid("{BAF95073-0E5F-11D1-9280-006097D41E30}");
// settings of a relaunched 3D view
constexpr GUID IID_IView3DSettings = MakeGuid("{CD5A36AC-BC2A-11D5-8073-00108379627B}");
// launch class stored in every captured annotation
constexpr GUID CLSID_View3DLauncher = MakeGuid("{7B7DBB44-CEA8-11D3-A285-00105A1B06C1}");
// relaunch of a view
constexpr GUID CLSID_RelaunchViewService = MakeGuid("{790511B3-C036-11D2-B802-006097BDC6E1}");
// relaunch service
constexpr GUID IID_IRelaunchViewService = MakeGuid("{790511B2-C036-11D2-B802-006097BDC6E1}");
// relaunch mode
constexpr GUID IID_IRelaunchViewMode = MakeGuid("{C7CC5A23-DD70-11D2-B76B-00104BCB3343}");
// relaunch reset
constexpr GUID IID_IRelaunchViewReset = MakeGuid("{324BA511-D0DF-11D2-B76A-00104BCB3343}");
// class-level object of 2D documents
constexpr GUID CLSID_Document2DManager = MakeGuid("{0CAF0AA9-5D48-11D2-A2A4-00A024E509A8}");
// 2D documents
constexpr GUID IID_IDocument2DManager = MakeGuid("{0CAF0AA8-5D48-11D2-A2A4-00A024E509A8}");
// type of a 2D document object
constexpr GUID GUID_Document2DObjectType = MakeGuid("{0CAF0AA7-5D48-11D2-A2A4-00A024E509A8}");
// window of a 2D document
constexpr GUID IID_IDocument2DWindow = MakeGuid("{F7B2B7EA-5D4A-11D2-A2A4-00A024E509A8}");
// layers of a 2D document
constexpr GUID IID_IPageLayerManager = MakeGuid("{CBE3BA51-4BF3-11D2-A66C-0060B0B4EBA5}");
// layer change source
constexpr GUID IID_ILayerPipe = MakeGuid("{CBE3BA55-4BF3-11D2-A66C-0060B0B4EBA5}");
// entities of a layer
constexpr GUID IID_IGRepEntity = MakeGuid("{31DDB850-CE53-11D2-A23F-00105A1B06C1}");
// attribute sets of entities
constexpr GUID IID_IGRepAttribute = MakeGuid("{FD537200-EB6D-11D2-A244-00105A1B06C1}");
// search of entities by attribute
constexpr GUID IID_IAttributeQuery = MakeGuid("{350719A0-D7C2-11D2-A240-00105A1B06C1}");
// import of an image or CGM file into a layer
constexpr GUID CLSID_ImageImportTool = MakeGuid("{39C00902-5F83-11D2-A2A6-00A024E509A8}");
// the import tool's class and its interface share one identifier
constexpr GUID IID_IImageImportTool = CLSID_ImageImportTool;
// the 2D markup editor
constexpr GUID CLSID_MarkupEditor = MakeGuid("{DDD1E03F-3EA4-11D2-A0DE-006097BAA523}");
// markup editor
constexpr GUID IID_IMarkupEditor = MakeGuid("{DDD1E03E-3EA4-11D2-A0DE-006097BAA523}");
// markup tools
constexpr GUID IID_IMarkupToolManager = MakeGuid("{66F3F0C1-5718-11D3-B755-00104B329645}");
// site of a markup tool
constexpr GUID IID_IMarkupToolSite = MakeGuid("{61BC9A21-48D8-11D2-B6D7-00104B329645}");
// tool host of a 2D document
constexpr GUID IID_IDocumentToolHost = MakeGuid("{61BC9A23-48D8-11D2-B6D7-00104B329645}");
// a markup tool
constexpr GUID IID_IMarkupTool = MakeGuid("{C44FCA20-4C1E-11D2-B284-006097BAA642}");
// tool selection
constexpr GUID IID_IToolSelector = MakeGuid("{C44FCA21-4C1E-11D2-B284-006097BAA642}");
// tool selected after a paste
constexpr GUID CLSID_DefaultMarkupTool = MakeGuid("{4B5DAC00-5E26-11D2-B6DD-00104B329645}");
// source of 2D annotation changes
constexpr GUID IID_IAnnotation2DChangeSource = MakeGuid("{95D61D41-DCA8-11D2-B723-00104B329645}");
// markup service
constexpr GUID CLSID_MarkupService = MakeGuid("{E09BC232-E5E8-11D2-A242-00105A1B06C1}");
// per-document objects and lock state
constexpr GUID IID_IMarkupService = MakeGuid("{E09BC231-E5E8-11D2-A242-00105A1B06C1}");
// reconcile target of a 2D document
constexpr GUID IID_IReconcileDocument = MakeGuid("{970F4730-F01D-11D2-A245-00105A1B06C1}");
// the Annotation Palette
constexpr GUID CLSID_AnnotationPalette = MakeGuid("{BCE4AF32-75B8-11D2-AB10-00105A1B03E2}");
// palette entries and selection
constexpr GUID IID_IAnnotationPalette = MakeGuid("{BCE4AF34-75B8-11D2-AB10-00105A1B03E2}");
// palette entry aggregated by every annotation
constexpr GUID CLSID_PaletteObj = MakeGuid("{F6740224-7806-11D2-AB11-00105A1B03E2}");
// the reconcile module manager
constexpr GUID CLSID_ReconcileModuleMgr = MakeGuid("{ED1739A0-6225-11D3-A39C-00105A1B062D}");
// metadata of a model by name
constexpr GUID IID_IReconcileModuleMgrEx = MakeGuid("{355BCBE8-3E07-4AEA-B2EB-F325F2C46AD4}");
// per-model metadata object created when annotations are loaded
constexpr GUID CLSID_ReconcileMetaData = MakeGuid("{ED1739A4-6225-11D3-A39C-00105A1B062D}");
// memory form of a metadata object, in the slot order of IPersistMemory
constexpr GUID IID_IPersistMetaDataMemory = MakeGuid("{781164A0-BED4-11D3-A282-00105A1B06C1}");
// new annotation identifiers
constexpr GUID CLSID_GuidGenerator = MakeGuid("{450ABF72-D896-11D2-A85E-00105AA868FA}");
// GUID generator
constexpr GUID IID_IGuidGenerator = MakeGuid("{450ABF71-D896-11D2-A85E-00105AA868FA}");
// CGM drawing export
constexpr GUID CLSID_CGMWriter = MakeGuid("{C5180659-C81F-11D1-81A3-0000C0BF89DE}");
// CGM writer
constexpr GUID IID_ICGMWriter = MakeGuid("{C5180658-C81F-11D1-81A3-0000C0BF89DE}");
// drawing calls of a loadee
constexpr GUID IID_IDrawingSink = MakeGuid("{630BD893-B382-11D1-8194-0000C0BF89DE}");
// outline drawing of a 3D view
constexpr GUID CLSID_OutlineGenerator = MakeGuid("{2828CED1-591B-11D5-A72D-0050DA0BDE72}");
// outline generator
constexpr GUID IID_IOutlineGenerator = MakeGuid("{2828CED0-591B-11D5-A72D-0050DA0BDE72}");
// loader registration of the host's image view
constexpr GUID IID_IImageViewLoaders = MakeGuid("{F7B2B7E8-5D4A-11D2-A2A4-00A024E509A8}");
// first broker category the module registers interest in
constexpr GUID GUID_XRInterestCategory1 = MakeGuid("{D32D6796-0E6E-11D1-8866-006097D423FB}");
// second broker category
constexpr GUID GUID_XRInterestCategory2 = MakeGuid("{D32D679D-0E6E-11D1-8866-006097D423FB}");
