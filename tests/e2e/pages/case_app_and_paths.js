(async () => {
  const answers = await invokeAll([
    ['name', 'app.name', {}],
    ['version', 'app.version', {}],
    ['identifier', 'app.identifier', {}],
    ['bundle type', 'app.bundle_type', {}],
    ['multiple windows', 'app.supports_multiple_windows', {}],
    ['register listener', 'app.register_listener', { event: 'x' }],
    ['home', 'path.resolve_directory', { directory: 'home' }],
    ['documents', 'path.resolve_directory', { directory: 'documents' }],
    ['runtime', 'path.resolve_directory', { directory: 'runtime' }],
    ['temp', 'path.resolve_directory', { directory: 'temp' }],
    ['app config', 'path.resolve_directory', { directory: 'app_config' }],
    ['executable', 'path.resolve_directory', { directory: 'executable' }],
    ['resolve', 'path.resolve', { paths: ['sub', '../other', 'file.txt'] }],
    ['nul', 'path.normalize', { path: 'a\u0000b' }],
  ]);
  // The page API's helpers reach the same operations.
  answers['helper shell version'] = await settle(tessaly.app.getShellVersion());
  answers['helper app listen'] = await settle(
      tessaly.app.listen('back-button', () => {}).then((stop) => stop()));
  answers['helper join'] = await settle(tessaly.path.join('/a', 'b/', '../c.tar.gz'));
  answers['helper basename'] = await settle(tessaly.path.basename('/a/c.tar.gz', '.gz'));
  answers['helper is absolute'] = await settle(tessaly.path.isAbsolute('relative'));
  await report('answers', { answers });
})();
