// Validates SARIF logs against the SARIF 2.1.0 JSON schema as a draft-07
// schema with format checking on (ajv with ajv-formats), and checks that each
// log is strict JSON first.
// Usage: node sarif-schema-check.js TOOLS_DIR SCHEMA LOG...
// Prints one line per error, "PATH: REASON"; exits 1 when any log fails.
'use strict';
const fs = require('fs');
const path = require('path');

const [toolsDir, schemaPath, ...logs] = process.argv.slice(2);
const modules = path.resolve(toolsDir, 'node_modules');
const Ajv = require(path.join(modules, 'ajv')).default;
const addFormats = require(path.join(modules, 'ajv-formats')).default;

// The published schema is written for draft-04, whose only difference that
// matters here is the spelling of the schema's own id.
const schema = JSON.parse(fs.readFileSync(schemaPath, 'utf8'));
delete schema.$schema;
if (schema.id !== undefined) {
  schema.$id = schema.id;
  delete schema.id;
}
const ajv = new Ajv({allErrors: true, strict: false});
addFormats(ajv);
const validate = ajv.compile(schema);

let failed = 0;
for (const log of logs) {
  let doc;
  try {
    const text = new TextDecoder('utf-8', {fatal: true}).decode(fs.readFileSync(log));
    doc = JSON.parse(text);
  } catch (e) {
    console.log(`${log}: not JSON: ${e.message}`);
    failed++;
    continue;
  }
  if (!validate(doc)) {
    for (const e of validate.errors)
      console.log(`${log}: ${e.instancePath || '/'} ${e.message} ${JSON.stringify(e.params)}`);
    failed++;
  }
}
console.log(`${logs.length} logs, ${failed} failing`);
process.exit(failed ? 1 : 0);
