(async () => {
  await report('ready');
  await step('query');
  const answers = await invokeAll([
    ['title', 'window.title', {}],
    ['scale factor', 'window.scale_factor', {}],
    ['inner position', 'window.inner_position', {}],
    ['inner size', 'window.inner_size', {}],
    ['outer position', 'window.outer_position', {}],
    ['outer size', 'window.outer_size', {}],
    ['theme', 'window.theme', {}],
    ['fullscreen', 'window.is_fullscreen', {}],
    ['minimized', 'window.is_minimized', {}],
    ['maximized', 'window.is_maximized', {}],
    ['focused', 'window.is_focused', {}],
    ['decorated', 'window.is_decorated', {}],
    ['resizable', 'window.is_resizable', {}],
    ['maximizable', 'window.is_maximizable', {}],
    ['minimizable', 'window.is_minimizable', {}],
    ['closable', 'window.is_closable', {}],
    ['visible', 'window.is_visible', {}],
    ['enabled', 'window.is_enabled', {}],
    ['always on top', 'window.is_always_on_top', {}],
    ['current monitor', 'window.current_monitor', {}],
    ['primary monitor', 'window.primary_monitor', {}],
    ['monitors', 'window.available_monitors', {}],
    ['monitor at point', 'window.monitor_from_point', { x: 1919, y: 1079 }],
    ['monitor off screen', 'window.monitor_from_point', { x: 1920, y: 10 }],
    ['point not a number', 'window.monitor_from_point', { x: '1', y: 1 }],
    ['cursor', 'window.cursor_position', {}],
    ['activity', 'window.activity_name', {}],
    ['scene', 'window.scene_identifier', {}],
    ['windows', 'window.get_all_windows', {}],
    ['webviews', 'webview.get_all_webviews', {}],
    ['webview position', 'webview.webview_position', {}],
    ['webview size', 'webview.webview_size', {}],
  ]);
  answers['helper cursor'] = await settle(tessaly.window.cursorPosition());
  await report('answers', { answers });

  // A maximize, then the state as each resize event finds it: the window
  // manager's work arrives as a size change and a state change, in either order.
  await step('maximize');
  await tessaly.event.listen('tessaly://resize', async (event) => {
    await report('resized', { payload: event.payload, maximized: await settle(tessaly.window.isMaximized()),
                              size: await settle(tessaly.window.innerSize()) });
  });
  await report('maximized', { right_after: await settle(tessaly.window.maximize()) });
})();
