import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  failed: boolean;
}

export const ERROR_RETRY_MS = 1000;

/** Draws nothing after a failure and retries its children a second later. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { failed: false };
  private retry: ReturnType<typeof setTimeout> | undefined;

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn('Error caught by ErrorBoundary:', error);
    console.warn('Error info:', info.componentStack);
    clearTimeout(this.retry);
    this.retry = setTimeout(() => this.setState({ failed: false }), ERROR_RETRY_MS);
  }

  override componentWillUnmount(): void {
    clearTimeout(this.retry);
  }

  override render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}
