// The XML and XMLNode classes: wrappers made anew on every access around the nodes of a host's
// XML document service (vex_xml.h).
#include "ui/classes/vex_class_parts.h"
#include "ui/classes/vex_xml.h"
#include "ui/values/vex_array.h"
#include "ui/values/vex_host.h"

#include <strings.h>

// Lets scripts read and change XML through wrappers around the nodes of the host's document
// service. VexXml_newDocument asks the installed factory for a document and wraps it in an object
// that owns it; walking from node to node makes fresh wrappers that merely borrow their nodes. A
// lookup turns the name into an id and answers with a value at once, or with a cached native
// function that finds its node from the receiver when called. Ids below kXmContentType are node
// members, which documents share; the rest belong to documents. Assignments reach a node's name or
// value and are dropped for documents.
VexNativeMethodCache VexXmlClass::documentCache;
// Kept apart from documentCache because the two number their entries differently: document ids
// have kXmContentType subtracted, so 4 is getBytesTotal there and cloneNode here.
VexNativeMethodCache VexXmlClass::nodeCache;

namespace {
// Borrowed from the host; while it is null, new XML objects come out without a document.
VexXmlDocumentFactory* g_xmFactory = nullptr;

// A node wrapper (kind 32) or an XML document object (kind 33, which owns its document).
class XmWrapper : public VexObject {
  public:
    // The kind decides about ownership: with VEX_KIND_XML the wrapper takes the node over, with
    // VEX_KIND_XML_NODE it just points at it.
    static XmWrapper* Create(uint32_t kind, VexXmlNode* node) {
        auto* w = new XmWrapper(kind);
        if (w) w->node_ = node;
        return w;
    }
    ~XmWrapper() override {
        // A node can have several wrappers at once, since each access makes another, so a node
        // wrapper must not delete. A document object without a document deletes null, which does
        // nothing.
        if (getVtblIndex() == VEX_KIND_XML) delete node_;
    }
    VexXmlNode* Node() const { return node_; }

  private:
    explicit XmWrapper(uint32_t kind) : VexObject(kind, 8) {}
    VexXmlNode* node_ = nullptr;
};

enum : int {
    kXmAppendChild = 1,
    kXmAttributes,
    kXmChildNodes,
    kXmCloneNode,
    kXmFirstChild,
    kXmHasChildNodes,
    kXmInsertBefore,
    kXmLastChild,
    kXmNextSibling,
    kXmNodeName,
    kXmNodeType,
    kXmNodeValue,
    kXmParentNode,
    kXmPreviousSibling,
    kXmRemoveNode,
    kXmToString,
    // From here on the ids are for documents: LookupNode refuses them, and LookupDocument
    // subtracts this value to get the cache index. A new node member has to stay below it.
    kXmContentType = 100,
    kXmCreateElement,
    kXmCreateTextNode,
    kXmDocTypeDecl,
    kXmGetBytesTotal,
    kXmGetBytesLoaded,
    kXmIgnoreWhite,
    kXmLoad,
    kXmLoaded,
    kXmParseXml,
    kXmSend,
    kXmSendAndLoad,
    kXmStatus,
};
constexpr VexKeywordTable::Entry kXmKeywords[] = {{"appendChild", kXmAppendChild},
                                                  {"attributes", kXmAttributes},
                                                  {"childNodes", kXmChildNodes},
                                                  {"cloneNode", kXmCloneNode},
                                                  {"firstChild", kXmFirstChild},
                                                  {"hasChildNodes", kXmHasChildNodes},
                                                  {"insertBefore", kXmInsertBefore},
                                                  {"lastChild", kXmLastChild},
                                                  {"nextSibling", kXmNextSibling},
                                                  {"nodeName", kXmNodeName},
                                                  {"nodeType", kXmNodeType},
                                                  {"nodeValue", kXmNodeValue},
                                                  {"parentNode", kXmParentNode},
                                                  {"previousSibling", kXmPreviousSibling},
                                                  {"removeNode", kXmRemoveNode},
                                                  {"toString", kXmToString},
                                                  {"contentType", kXmContentType},
                                                  {"createElement", kXmCreateElement},
                                                  {"createTextNode", kXmCreateTextNode},
                                                  {"docTypeDecl", kXmDocTypeDecl},
                                                  {"getBytesTotal", kXmGetBytesTotal},
                                                  {"getBytesLoaded", kXmGetBytesLoaded},
                                                  {"ignoreWhite", kXmIgnoreWhite},
                                                  {"load", kXmLoad},
                                                  {"loaded", kXmLoaded},
                                                  {"parseXml", kXmParseXml},
                                                  {"send", kXmSend},
                                                  {"sendAndLoad", kXmSendAndLoad},
                                                  {"status", kXmStatus}};
const VexKeywordTable kXmTable(kXmKeywords, sizeof kXmKeywords / sizeof kXmKeywords[0]);

VexValue* XmUndefined() {
    return VexExtObject::GetUndefinedValue();
}
// Checks the kind before the cast, because a native function gets whatever receiver it is called
// with. The match is exact: a document object gives null when a node wrapper is asked for, and the
// other way round.
VexXmlNode* XmNode(VexValue* v, uint32_t kind) {
    return v && v->getVtblIndex() == kind ? static_cast<XmWrapper*>(v->c_object())->Node()
                                          : nullptr;
}
// A missing text becomes the string "null", so a script reading the name of a nameless node gets a
// defined string, not undefined.
VexValue* XmText(const char* text) {
    return VexString::Create(QVStringC(text ? text : "null"));
}
// Two reads of firstChild give two different objects for the same node, so scripts cannot compare
// nodes by their wrappers.
VexValue* XmWrap(VexXmlNode* node) {
    if (!node) return XmUndefined();
    return XmWrapper::Create(VEX_KIND_XML_NODE, node);
}

// The answer is a boolean in each case: a receiver that is not a node wrapper gives false, not
// undefined.
VexValue* XmHasChildNodes(VexValue* self, int) {
    VexXmlNode* node = XmNode(self, VEX_KIND_XML_NODE);
    return VexBoolean::Create(node && node->HasChildNodes());
}
VexValue* XmToString(VexValue* self, int) {
    // The kind is tested apart from the node: a foreign receiver answers undefined, while a node
    // wrapper whose text is missing answers "null".
    if (!self || self->getVtblIndex() != VEX_KIND_XML_NODE) return XmUndefined();
    VexXmlNode* node = XmNode(self, VEX_KIND_XML_NODE);
    return XmText(node ? node->Text() : nullptr);
}
// Zero covers a document with no bytes, an object without a document and a receiver that is not a
// document object; the caller cannot tell them apart.
VexValue* XmBytes(VexValue* self, bool total) {
    VexXmlNode* doc = XmNode(self, VEX_KIND_XML);
    return VexInteger::Create(doc ? (total ? doc->BytesTotal() : doc->BytesLoaded()) : 0);
}
VexValue* XmGetBytesTotal(VexValue* self, int) {
    return XmBytes(self, true);
}
VexValue* XmGetBytesLoaded(VexValue* self, int) {
    return XmBytes(self, false);
}
// Passes the argument on only when it is a real string; a number, for example, is not converted.
// The script gets undefined whether or not anything was handed over, so the answer says nothing
// about success.
VexValue* XmHandOver(VexValue* self, int count, bool load) {
    VexXmlNode* doc = XmNode(self, VEX_KIND_XML);
    VexValue* text = count >= 1 ? VexArgs::At(0) : nullptr;
    if (doc && text && text->isString()) {
        // The pointer leads into the argument's string, which this code does not keep alive beyond
        // the call.
        const char* t = text->c_string()->GetString().c_str();
        if (load)
            doc->Load(t);
        else
            doc->Parse(t);
    }
    return XmUndefined();
}
VexValue* XmLoad(VexValue* self, int count) {
    return XmHandOver(self, count, true);
}
VexValue* XmParse(VexValue* self, int count) {
    return XmHandOver(self, count, false);
}

// Builds a new object from the attributes as they are now, so later changes to the node do not
// show in it. Without a node the object is empty rather than undefined.
VexValue* XmAttributes(VexXmlNode* node) {
    VexObject* attributes = VexObject::Create(VEX_KIND_XML_ATTRIBUTES);
    if (!attributes) return nullptr;
    const char* name = nullptr;
    const char* value = nullptr;
    // The service ends the loop by answering false. An attribute without a name is skipped, but
    // the index still moves on to the next.
    for (int k = 0; node && node->Attribute(k, &name, &value); ++k)
        if (name && *name) attributes->Set(QVStringC(name), VexString::Create(QVStringC(value)));
    return attributes;
}

// Follows the sibling links from the first child and collects a new wrapper for each. The array is
// a snapshot: a child added afterwards is not in it.
VexValue* XmChildNodes(VexXmlNode* node) {
    if (!node) return XmUndefined();
    VexArray* array = VexArray::Create();
    if (!array) return nullptr;
    int k = 0;
    for (VexXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        if (VexValue* w = XmWrap(child)) array->SetElement(k++, w);
    return array;
}

// The members of a node wrapper (also run first for a document object).
VexValue* XmNodeMember(VexValue* self, VexXmlNode* node, int id) {
    switch (id) {
    // The service interface has no calls for changing or copying the tree, so these four resolve
    // to the shared no-behaviour function.
    case kXmAppendChild:
    case kXmCloneNode:
    case kXmInsertBefore:
    case kXmRemoveNode:
        return VexXmlClass::nodeCache.Get(id, VexClasses_noBehaviour);
    // A method takes its node from the receiver when it is called, so one cached function serves
    // the wrappers of different nodes and node is not used here.
    case kXmHasChildNodes:
        return VexXmlClass::nodeCache.Get(id, XmHasChildNodes);
    case kXmToString:
        return VexXmlClass::nodeCache.Get(id, XmToString);
    case kXmAttributes:
        return XmAttributes(node);
    case kXmChildNodes:
        return XmChildNodes(node);
    case kXmFirstChild:
        return XmWrap(node ? node->FirstChild() : nullptr);
    case kXmLastChild:
        return XmWrap(node ? node->LastChild() : nullptr);
    case kXmNextSibling:
        return XmWrap(node ? node->NextSibling() : nullptr);
    case kXmPreviousSibling:
        return XmWrap(node ? node->PreviousSibling() : nullptr);
    case kXmParentNode:
        return XmWrap(node ? node->ParentNode() : nullptr);
    case kXmNodeName:
        return XmText(node ? node->NodeName() : nullptr);
    case kXmNodeValue:
        return XmText(node ? node->NodeValue() : nullptr);
    case kXmNodeType:
        return node ? VexInteger::Create(node->NodeType()) : XmUndefined();
    default:
        (void)self;
        return nullptr;
    }
}
} // namespace

// The cast is made without testing the kind, so the caller must pass a wrapper of this class. An
// unknown name and a document member such as status both answer null.
VexValue* VexXmlClass::LookupNode(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    const int id = kXmTable.Find(name);
    if (id == 0 || id >= kXmContentType) return nullptr;
    return XmNodeMember(self, static_cast<XmWrapper*>(self->c_object())->Node(), id);
}

// A document's flags need a document: without one they are refused (undefined), not asked of a
// service that is not there.
VexValue* VexXmlClass::LookupDocument(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    const int id = kXmTable.Find(name);
    if (id == 0) return nullptr;
    VexXmlNode* doc = static_cast<XmWrapper*>(self->c_object())->Node();
    if (id < kXmContentType) {
        VexValue* answer = XmNodeMember(self, doc, id);
        // Undefined is turned into null here: firstChild of a document without children answers
        // null, where the same read on a node wrapper answers undefined.
        return answer && answer->getIsDefined() ? answer : nullptr;
    }
    switch (id) {
    // Unlike the flags below, the two texts answer the string "null" when there is no document.
    case kXmContentType:
        return XmText(doc ? doc->ContentType() : nullptr);
    case kXmDocTypeDecl:
        return XmText(doc ? doc->DocTypeDecl() : nullptr);
    case kXmGetBytesTotal:
        return documentCache.Get(id - kXmContentType, XmGetBytesTotal);
    case kXmGetBytesLoaded:
        return documentCache.Get(id - kXmContentType, XmGetBytesLoaded);
    case kXmLoad:
        return documentCache.Get(id - kXmContentType, XmLoad);
    case kXmParseXml:
        return documentCache.Get(id - kXmContentType, XmParse);
    case kXmIgnoreWhite:
        return doc ? VexBoolean::Create(doc->IgnoreWhite()) : XmUndefined();
    case kXmLoaded:
        return doc ? VexBoolean::Create(doc->Loaded()) : XmUndefined();
    case kXmStatus:
        return doc ? VexInteger::Create(doc->Status()) : XmUndefined();
    default:
        return nullptr; // createElement, createTextNode, send, sendAndLoad
    }
}

// Writes a string value to nodeName or nodeValue, compared without regard to case. Another name,
// or a value of another type, is dropped without notice, and the answer is true all the same.
bool VexXmlClass::SetNode(VexValue* self, const QVStringC& name, VexValue* value) {
    VexXmlNode* node = self ? static_cast<XmWrapper*>(self->c_object())->Node() : nullptr;
    if (node && value && value->isString()) {
        const char* text = value->c_string()->GetString().c_str();
        if (strcasecmp(name.c_str(), "nodeName") == 0) node->SetNodeName(text);
        if (strcasecmp(name.c_str(), "nodeValue") == 0) node->SetNodeValue(text);
    }
    return true;
}

// Accepts an assignment and drops it, so a script cannot change a document's members this way.
bool VexXmlClass::SetDocument(VexValue*, const QVStringC&, VexValue*) {
    return true;
}

// Keeps only the pointer, so the factory must stay alive until it is replaced. Documents made
// earlier are not touched.
void VexXml_setFactory(VexXmlDocumentFactory* factory) {
    g_xmFactory = factory;
}

VexObject* VexXml_newDocument(int argumentCount, VexValue* firstArgument) {
    const char* source = argumentCount == 1 && firstArgument && firstArgument->isString()
                             ? firstArgument->c_string()->GetString().c_str()
                             : nullptr;
    VexXmlNode* doc = g_xmFactory ? g_xmFactory->MakeDocument(source) : nullptr;
    if (!g_xmFactory) VexHost_trace("Vex: new XML: no XML document service, the object is empty\n");
    // An object is made even when doc is null, and its members then answer as for a missing
    // document.
    XmWrapper* xml = XmWrapper::Create(VEX_KIND_XML, doc);
    // The wrapper would have become the owner; without it the document has to be deleted here or
    // it would leak.
    if (!xml) delete doc;
    return xml;
}
