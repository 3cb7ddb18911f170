// The XML document service that the XML and XMLNode classes wrap. The runtime carries no parser
// and no node storage: a host that wants XML installs a factory that makes documents, and the
// classes reach the documents' nodes through this interface. Texts returned stay valid until
// the next call on the same node.
#pragma once
#include <cstdint>

class VexObject;
class VexValue;

class VexXmlNode {
  public:
    virtual ~VexXmlNode() = default;
    // Attributes in the service's order; false beyond the last.
    virtual bool Attribute(int index, const char** name, const char** value) = 0;
    virtual VexXmlNode* FirstChild() = 0;
    virtual VexXmlNode* LastChild() = 0;
    virtual VexXmlNode* NextSibling() = 0;
    virtual VexXmlNode* PreviousSibling() = 0;
    virtual VexXmlNode* ParentNode() = 0;
    virtual bool HasChildNodes() = 0;
    virtual const char* NodeName() = 0; // null for none
    virtual void SetNodeName(const char* name) = 0;
    virtual int32_t NodeType() = 0;
    virtual const char* NodeValue() = 0;
    virtual void SetNodeValue(const char* value) = 0;
    virtual const char* Text() = 0; // the node's text form
    // Document nodes only.
    virtual const char* ContentType() = 0;
    virtual const char* DocTypeDecl() = 0;
    virtual int32_t BytesTotal() = 0;
    virtual int32_t BytesLoaded() = 0;
    virtual bool IgnoreWhite() = 0;
    virtual bool Loaded() = 0;
    virtual int32_t Status() = 0;
    virtual void Load(const char* url) = 0;
    virtual void Parse(const char* source) = 0;
};

class VexXmlDocumentFactory {
  public:
    virtual ~VexXmlDocumentFactory() = default;
    // A new document (parsed from the source when one is given), or null. The XML object that
    // asked owns it and deletes it.
    virtual VexXmlNode* MakeDocument(const char* source) = 0;
};

// The runtime-wide factory (null: none, as in the game).
void VexXml_setFactory(VexXmlDocumentFactory* factory);
// The object of `new XML(...)`: the argument's text is the source when it is the only argument
// and a defined string. Without a factory the object has no document. Null when the host cannot
// allocate.
VexObject* VexXml_newDocument(int argumentCount, VexValue* firstArgument);
