// Registry scripts, one per class. "%PRODUCT%" is the product key (the classes' root below
// HKEY_CLASSES_ROOT, "CLSID" unless the installation names another) and "%MODULE%" the module's
// path; both are quoted here and arrive with their single quotes doubled.
#include "resources/resourcedata.h"
#include "resources/resourceids.h"

namespace lorimark::resources {
namespace {

// The shared parents, 'Component Categories' and '%PRODUCT%', are marked NoRemove because
// unregistering would otherwise take other components' keys with them. ForceRemove on the class
// key clears what an earlier registration left before writing it anew. This script also names the
// category {d32d6794-0e6e-11d1-8866-006097d423fb} and lists it under the class's 'Implemented
// Categories'; the two spellings must agree, or the class would claim a category without a name.
constexpr const char kModuleManagerScript[] = R"rgs(HKCR
{
	LorimarkModuleManager.LorimarkModuleManager.1 = s 'LorimarkModuleManager Class'
	{
		CLSID = s '{402568EC-D524-11D1-AD93-0060B0A4ACFE}'
	}
	LorimarkModuleManager.LorimarkModuleManager = s 'LorimarkModuleManager Class'
	{
		CurVer = s 'LorimarkModuleManager.LorimarkModuleManager.1'
	}
	NoRemove 'Component Categories'
	{
		NoRemove {d32d6794-0e6e-11d1-8866-006097d423fb}
		{
			val 409 = s 'QEL Secondary Object'
		}
	}
	NoRemove '%PRODUCT%'
	{
		ForceRemove {402568EC-D524-11D1-AD93-0060B0A4ACFE} = s 'LorimarkModuleManager Class'
		{
			ProgID = s 'LorimarkModuleManager.LorimarkModuleManager.1'
			VersionIndependentProgID = s 'LorimarkModuleManager.LorimarkModuleManager'
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'Implemented Categories'
			{
				{d32d6794-0e6e-11d1-8866-006097d423fb}
			}
		}
	}
}
)rgs";

// A lookup by 'AnnObj.AnnObj' takes two steps: CurVer leads to 'AnnObj.AnnObj.1', whose CLSID
// value leads to the class key. The CLSID therefore has to be the same in both places where it
// stands.
constexpr const char kAnnObjScript[] = R"rgs(HKCR
{
	AnnObj.AnnObj.1 = s 'AnnObj Class'
	{
		CLSID = s '{949CC4B4-78DA-11D2-A225-00105A1B06C1}'
	}
	AnnObj.AnnObj = s 'AnnObj Class'
	{
		CurVer = s 'AnnObj.AnnObj.1'
	}
	NoRemove '%PRODUCT%'
	{
		ForceRemove {949CC4B4-78DA-11D2-A225-00105A1B06C1} = s 'AnnObj Class'
		{
			ProgID = s 'AnnObj.AnnObj.1'
			VersionIndependentProgID = s 'AnnObj.AnnObj'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
)rgs";

// The doubled quotes keep a path whole: C:\x'y\m.dll arrives as C:\x''y\m.dll, and inside the
// quoted value the pair reads as one quote. Unquoted, a path with a blank would break up.
constexpr const char kInsetImageActScript[] = R"rgs(HKCR
{
	InsetImageAct.InsetImageAct.1 = s 'InsetImageAct Class'
	{
		CLSID = s '{D01089F4-864C-11D2-A229-00105A1B06C1}'
	}
	InsetImageAct.InsetImageAct = s 'InsetImageAct Class'
	{
		CurVer = s 'InsetImageAct.InsetImageAct.1'
	}
	NoRemove '%PRODUCT%'
	{
		ForceRemove {D01089F4-864C-11D2-A229-00105A1B06C1} = s 'InsetImageAct Class'
		{
			ProgID = s 'InsetImageAct.InsetImageAct.1'
			VersionIndependentProgID = s 'InsetImageAct.InsetImageAct'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
)rgs";

// The lower-case "11d2" in the CLSID is harmless, since registry key names and GUID text are
// compared without regard to case.
constexpr const char kKGTAnnObjScript[] = R"rgs(HKCR
{
	KGTAnnObj.KGTAnnObj.1 = s 'KGTAnnObj Class'
	{
		CLSID = s '{679F3CE0-F7F7-11d2-A246-00105A1B06C1}'
	}
	KGTAnnObj.KGTAnnObj = s 'KGTAnnObj Class'
	{
		CurVer = s 'KGTAnnObj.KGTAnnObj.1'
	}
	NoRemove '%PRODUCT%'
	{
		ForceRemove {679F3CE0-F7F7-11d2-A246-00105A1B06C1} = s 'KGTAnnObj Class'
		{
			ProgID = s 'KGTAnnObj.KGTAnnObj.1'
			VersionIndependentProgID = s 'KGTAnnObj.KGTAnnObj'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
		}
	}
}
)rgs";

}  // namespace

// A row gives no length, so each script ends at its terminating NUL. A new class needs an
// identifier, a script and a row here.
const ScriptResource kScripts[] = {
    {IDR_LORIMARKMODULEMANAGER, "REGISTRY", kModuleManagerScript},
    {IDR_ANNOBJ, "REGISTRY", kAnnObjScript},
    {IDR_INSETIMAGEACT, "REGISTRY", kInsetImageActScript},
    {IDR_KGTANNOBJ, "REGISTRY", kKGTAnnObjScript},
};
const size_t kScriptCount = sizeof(kScripts) / sizeof(kScripts[0]);

}  // namespace lorimark::resources
